#include "util/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace kelmora::server {

void logLine(std::string_view line)
{
    static std::mutex mutex;
    std::string clean;
    clean.reserve(line.size() + 1);
    // Control characters (from a request path) could forge extra lines.
    for (char c : line)
        clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    clean += '\n';
    std::lock_guard lock(mutex);
    std::fwrite(clean.data(), 1, clean.size(), stderr);
    std::fflush(stderr);
}

} // namespace kelmora::server
