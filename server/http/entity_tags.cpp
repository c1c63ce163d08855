/*
 * Writes a record's version as a quoted tag and checks whether a client's If-Match list names that
 * version. The list is read to its end even after a match, so a malformed tag further on still
 * gives a 400.
 */
#include "http/entity_tags.h"

#include "http/http_error.h"
#include "util/text.h"

namespace kelmora::server::http {

std::string entityTag(std::int64_t version) { return "\"" + std::to_string(version) + "\""; }

bool ifMatchAllows(const std::string &header, std::int64_t version)
{
    const std::string wanted = std::to_string(version);
    bool allows = false;
    bool any = false;
    std::size_t start = 0;
    while (start <= header.size()) {
        const auto comma = header.find(',', start);
        const std::string tag =
            text::trim(header.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        // One past the end stops the loop after the last tag, while an empty header still gets one
        // pass and fails below.
        start = comma == std::string::npos ? header.size() + 1 : comma + 1;
        if (tag.empty())
            continue;
        any = true;
        if (tag == "*") {
            allows = true;
            continue;
        }
        const bool weak = tag.starts_with("W/");
        std::string opaque = weak ? tag.substr(2) : tag;
        if (opaque.size() >= 2 && opaque.front() == '"' && opaque.back() == '"')
            opaque = opaque.substr(1, opaque.size() - 2);
        else if (weak)
            throw badRequest("Invalid If-Match header: expected entity tags such as \"" + wanted + "\"");
        if (opaque.empty() || opaque.find('"') != std::string::npos)
            throw badRequest("Invalid If-Match header: expected entity tags such as \"" + wanted + "\"");
        // For version 7, "7" and a bare 7 both leave 7 here and match; W/"7" is well formed but
        // weak, so it does not count.
        if (!weak && opaque == wanted)
            allows = true;
    }
    if (!any)
        throw badRequest("Invalid If-Match header: expected entity tags such as \"" + wanted + "\"");
    return allows;
}

} // namespace kelmora::server::http
