#pragma once

#include "util/money.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelmora::server::http::json_text {

// Writers of JSON values straight into a text, for answers too large to be
// built as Json trees first. Each writes exactly what Json::dump (no indent,
// UTF-8 kept, invalid UTF-8 replaced) writes for the same value.

// A string, quoted and escaped.
void appendString(std::string &out, std::string_view text);
void appendInteger(std::string &out, std::int64_t number);
// Whole cents as the amount money::fromCents gives.
void appendAmount(std::string &out, money::Cents cents);

} // namespace kelmora::server::http::json_text
