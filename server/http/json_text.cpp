#include "http/json_text.h"

#include "http/json_body.h"

#include <array>
#include <charconv>

namespace kelmora::server::http::json_text {

void appendString(std::string &out, std::string_view text)
{
    // Printable ASCII without quote or backslash is written as it stands;
    // anything else is escaped (or replaced) by the JSON library itself.
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\') {
            out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
        }
    }
    out += '"';
    out += text;
    out += '"';
}

void appendInteger(std::string &out, std::int64_t number)
{
    std::array<char, 24> buffer{};
    const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number).ptr;
    out.append(buffer.data(), end);
}

void appendAmount(std::string &out, money::Cents cents)
{
    // The library's own writer of a double, as Json::dump uses it ("12.5",
    // "3.0", "0.05"); amounts are always finite.
    std::array<char, 64> buffer{};
    char *end = nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), money::fromCents(cents));
    out.append(buffer.data(), end);
}

} // namespace kelmora::server::http::json_text
