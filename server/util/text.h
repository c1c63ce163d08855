#pragma once

#include <string>
#include <string_view>

namespace kelmora::server::text {

// Without leading and trailing ASCII white space.
std::string trim(std::string_view value);

// Lower case for matching: every UTF-8 letter folded (not ASCII only), so a
// search works the same on SQLite and PostgreSQL. Invalid UTF-8 is kept as is.
std::string fold(std::string_view value);

// True for well-formed UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF) without NUL characters.
bool isCleanText(std::string_view value);

// A LIKE pattern matching `needle` anywhere, with %, _ and \ escaped for
// "ESCAPE '\'".
std::string containsPattern(std::string_view needle);

} // namespace kelmora::server::text
