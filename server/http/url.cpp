/*
 * Turns the raw text of a URL into checked strings. parseQuery cuts the query at each '&' and
 * every item at its first '=', and only then hands both halves to decodeUrlPart, so an escaped %26
 * or %3D lands inside a key or value instead of splitting it. One half that fails to decode fails
 * the whole query.
 */
#include "http/url.h"

#include "util/text.h"

namespace kelmora::server::http {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::optional<std::string> decodeUrlPart(std::string_view part, bool plusIsSpace)
{
    std::string out;
    out.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            // Both digits must lie inside the part: in "a%4" i is 1 and the size 3, so 1 + 2 >= 3
            // refuses it before part[i + 2] is read.
            if (i + 2 >= part.size())
                return std::nullopt;
            const int high = hexValue(part[i + 1]);
            const int low = hexValue(part[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    // Checked on the finished text, since a multi-byte character may arrive as several escapes,
    // such as %C3%A9.
    if (!text::isCleanText(out))
        return std::nullopt;
    return out;
}

std::optional<std::vector<std::pair<std::string, std::string>>> parseQuery(std::string_view query)
{
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view item = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);
        if (item.empty())
            continue;
        const auto equals = item.find('=');
        auto key = decodeUrlPart(item.substr(0, equals), true);
        // An item without '=' gets an empty value, so "a" and "a=" give the same pair. Repeated
        // keys are all kept.
        auto value = decodeUrlPart(equals == std::string_view::npos ? std::string_view() : item.substr(equals + 1),
                                   true);
        if (!key || !value)
            return std::nullopt;
        pairs.emplace_back(std::move(*key), std::move(*value));
    }
    return pairs;
}

} // namespace kelmora::server::http
