#pragma once

#include "http/json_body.h"
#include "util/money.h"

#include <cstdint>
#include <string>
#include <string_view>

// JSON text written straight into an answer, byte for byte as
// `Json::dump(-1, ' ', false, Json::error_handler_t::replace)` writes the
// same values, without building the values first.
namespace kelmora::server::http::json_text {

void appendString(std::string &out, std::string_view text);
void appendInteger(std::string &out, std::int64_t value);
// An amount of whole cents as the number of units (5.0, 12.34).
void appendCents(std::string &out, money::Cents cents);
void appendValue(std::string &out, const Json &value);

} // namespace kelmora::server::http::json_text
