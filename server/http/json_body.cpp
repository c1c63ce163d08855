/*
 * Turns the text of a request body into a JSON object and reads typed fields from it, throwing a
 * 400 error for a value that does not fit. parseObjectBody comes first, and the field readers take
 * the object it returns. They look fields up through valueOf, which makes an absent field and an
 * explicit null the same: the optional readers answer nothing or the fallback for both, the
 * require ones refuse both.
 */
#include "http/json_body.h"

#include "http/http_error.h"

#include <cmath>
#include <limits>

namespace kelmora::server::http {
namespace {

constexpr int kMaxDepth = 32;

// Not derived from Json::exception, so parseObjectBody can catch them apart from the library's own
// errors and give each its message.
struct TooDeep {};
struct HasNul {};

// The static null lets an absent key be answered by reference. For a present key the reference
// points into `object` and lives no longer than it does.
const Json &valueOf(const Json &object, const char *key)
{
    static const Json null;
    const auto it = object.find(key);
    return it == object.end() ? null : *it;
}

HttpError wrongField(const char *key, const char *expected)
{
    return badRequest(std::string("Invalid field '") + key + "': expected " + expected);
}

// True for signed and unsigned integers alike, false for 5.0, which the parser stores as a double.
bool isInteger(const Json &value) { return value.is_number_integer(); }

} // namespace

Json parseObjectBody(std::string_view body)
{
    Json value;
    try {
        value = Json::parse(body.begin(), body.end(),
                            [](int depth, Json::parse_event_t event, Json &parsed) {
                                // Throwing from the callback ends the parse at once, so the rest
                                // of a deeply nested body is not read.
                                if (depth > kMaxDepth)
                                    throw TooDeep{};
                                // Texts (keys too) with a NUL character are
                                // refused everywhere; invalid UTF-8 already
                                // fails the parse.
                                if ((event == Json::parse_event_t::key || event == Json::parse_event_t::value)
                                    && parsed.is_string()
                                    && parsed.get_ref<const std::string &>().find('\0') != std::string::npos)
                                    throw HasNul{};
                                // Answering false would silently drop the value from the result.
                                return true;
                            });
    } catch (const TooDeep &) {
        throw badRequest("Request body is nested too deeply");
    } catch (const HasNul &) {
        throw badRequest("Request body holds a text with a NUL character");
    } catch (const Json::exception &) {
        // Covers more than bad syntax: a number too large for a double, such as 1e999, also ends
        // here.
        throw badRequest("Request body is not valid JSON");
    }
    if (!value.is_object())
        throw badRequest("Request body must be a JSON object");
    return value;
}

namespace field {

std::optional<std::string> optionalText(const Json &object, const char *key)
{
    const Json &value = valueOf(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        throw wrongField(key, "a text or null");
    const auto &text = value.get_ref<const std::string &>();
    if (text.find('\0') != std::string::npos)
        throw wrongField(key, "a text without NUL characters");
    return text;
}

std::string requireText(const Json &object, const char *key)
{
    const Json &value = valueOf(object, key);
    // Null has to be refused first: optionalText answers it with nothing, and the dereference
    // below needs a text.
    if (!value.is_string())
        throw wrongField(key, "a text");
    auto text = optionalText(object, key);
    return *text;
}

std::int64_t requireInteger(const Json &object, const char *key, std::int64_t min, std::int64_t max)
{
    const Json &value = valueOf(object, key);
    const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    if (!isInteger(value))
        throw wrongField(key, expected.c_str());
    // The parser stores non-negative integers as unsigned. Comparing with max before the cast
    // matters: 18446744073709551615 would become -1 as a signed number. This relies on max not
    // being negative.
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(max) || static_cast<std::int64_t>(number) < min)
            throw wrongField(key, expected.c_str());
        return static_cast<std::int64_t>(number);
    }
    const auto number = value.get<std::int64_t>();
    if (number < min || number > max)
        throw wrongField(key, expected.c_str());
    return number;
}

money::Cents requireAmount(const Json &object, const char *key)
{
    const Json &value = valueOf(object, key);
    if (!value.is_number())
        throw wrongField(key, "a number");
    // The sign is not checked here; a caller that needs a positive amount tests it itself.
    const auto cents = money::toCents(value.get<double>());
    if (!cents)
        throw wrongField(key, "a number of sensible size");
    return *cents;
}

money::Cents optionalAmount(const Json &object, const char *key, money::Cents fallback)
{
    // Only null or absence gives the fallback; a value of the wrong type, such as "5", is still
    // refused.
    if (valueOf(object, key).is_null())
        return fallback;
    return requireAmount(object, key);
}

std::optional<IsoDateTime> optionalDateTime(const Json &object, const char *key)
{
    const auto text = optionalText(object, key);
    if (!text)
        return std::nullopt;
    auto parsed = parseIsoDateTime(*text);
    if (!parsed)
        throw wrongField(key, "an ISO 8601 date-time");
    return parsed;
}

IsoDateTime requireDateTime(const Json &object, const char *key)
{
    // With null refused here, optionalDateTime either throws or holds a value, so it can be
    // dereferenced.
    if (valueOf(object, key).is_null())
        throw wrongField(key, "an ISO 8601 date-time");
    return *optionalDateTime(object, key);
}

std::optional<Json> optionalObject(const Json &object, const char *key)
{
    const Json &value = valueOf(object, key);
    if (value.is_null())
        return std::nullopt;
    if (!value.is_object())
        throw wrongField(key, "an object or null");
    return value;
}

} // namespace field
} // namespace kelmora::server::http
