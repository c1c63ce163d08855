/*
 * Turns a settings file into entries in file order, without judging whether a name is known or
 * given twice. Each entry carries its origin, so that a later complaint can still point at the
 * line.
 */
#include "config/config_file.h"

#include "config/options.h"
#include "util/text.h"

#include <fstream>

namespace kelmora::server {

std::vector<ConfigEntry> readConfigFile(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        throw UsageError("cannot read the configuration file " + path);
    std::vector<ConfigEntry> entries;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const std::string origin = path + ":" + std::to_string(number);
        const std::string trimmed = text::trim(line);
        if (trimmed.empty() || trimmed.front() == '#')
            continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string::npos)
            throw UsageError(origin + ": expected \"name = value\"");
        ConfigEntry entry{text::trim(trimmed.substr(0, eq)), text::trim(trimmed.substr(eq + 1)), origin};
        if (entry.name.empty())
            throw UsageError(origin + ": a setting needs a name before '='");
        // The size test keeps a lone quote from counting as both ends.
        if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        entries.push_back(std::move(entry));
    }
    // getline stops at a read error as it does at the end; without this a half-read file would
    // pass as whole.
    if (in.bad())
        throw UsageError("cannot read the configuration file " + path);
    return entries;
}

} // namespace kelmora::server
