#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmora::server::http {

// Percent-decodes a URL part ('+' as a space in a query); nothing when an
// escape is malformed or the result holds NUL or invalid UTF-8.
std::optional<std::string> decodeUrlPart(std::string_view part, bool plusIsSpace);

// The decoded key=value pairs of a query, in order; nothing when one of
// them does not decode.
std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query);

} // namespace kelmora::server::http
