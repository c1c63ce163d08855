#include "http/json_text.h"

#include <charconv>

namespace kelmora::server::http::json_text {

void appendString(std::string &out, std::string_view text)
{
    // Plain printable ASCII is written as it stands; anything else (escapes,
    // UTF-8, invalid bytes replaced) the way the JSON library writes it.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            appendValue(out, Json(std::string(text)));
            return;
        }
    }
    out += '"';
    out.append(text);
    out += '"';
}

void appendInteger(std::string &out, std::int64_t value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

void appendCents(std::string &out, money::Cents cents)
{
    // Below 10^13 cents the shortest form of the double is the decimal
    // itself, with at least one digit after the point.
    constexpr money::Cents kExact = 10'000'000'000'000;
    if (cents <= -kExact || cents >= kExact) {
        appendValue(out, Json(money::fromCents(cents)));
        return;
    }
    if (cents < 0) {
        out += '-';
        cents = -cents;
    }
    appendInteger(out, cents / 100);
    const auto fraction = static_cast<int>(cents % 100);
    out += '.';
    out += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0)
        out += static_cast<char>('0' + fraction % 10);
}

void appendValue(std::string &out, const Json &value)
{
    out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace kelmora::server::http::json_text
