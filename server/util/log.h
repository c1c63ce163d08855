#pragma once

#include <string_view>

namespace kelmora::server {

// One line on standard error. Never given a token, a password or a body.
void logLine(std::string_view line);

} // namespace kelmora::server
