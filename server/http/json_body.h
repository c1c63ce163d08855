#pragma once

#include "util/money.h"
#include "util/time.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelmora::server::http {

using Json = nlohmann::ordered_json;

// Decodes a request body that must be one JSON object; anything else is a
// 400 answer. Nesting deeper than 32 levels is refused.
Json parseObjectBody(std::string_view body);

// Readers for the fields of a request object. Each answers 400 with a
// message naming the field when the value does not fit.
namespace field {

std::optional<std::string> optionalText(const Json &object, const char *key);
std::string requireText(const Json &object, const char *key);
// An integer JSON number (5.0 is refused) within [min, max].
std::int64_t requireInteger(const Json &object, const char *key, std::int64_t min, std::int64_t max);
// Any JSON number, as whole cents.
money::Cents requireAmount(const Json &object, const char *key);
money::Cents optionalAmount(const Json &object, const char *key, money::Cents fallback = 0);
std::optional<IsoDateTime> optionalDateTime(const Json &object, const char *key);
IsoDateTime requireDateTime(const Json &object, const char *key);
// A JSON object or null/absent.
std::optional<Json> optionalObject(const Json &object, const char *key);

} // namespace field
} // namespace kelmora::server::http
