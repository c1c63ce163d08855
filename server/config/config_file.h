#pragma once

#include <string>
#include <vector>

namespace kelmora::server {

// The settings file read before the command line, by default at this path
// (when it exists); --config FILE names another one.
inline constexpr const char *kDefaultConfigPath = "/etc/kelmora/server.conf";

// One "name = value" line of a settings file. Names are the long options of
// the command line without their leading dashes ("listen", "database").
struct ConfigEntry {
    std::string name;
    std::string value;
    std::string origin; // "FILE:LINE", for messages
};

// Reads a settings file: one "name = value" per line; blank lines and lines
// starting with '#' are skipped; a value may stand in double quotes (kept
// as written inside them). Throws UsageError when the file cannot be read or
// a line is malformed.
std::vector<ConfigEntry> readConfigFile(const std::string &path);

} // namespace kelmora::server
