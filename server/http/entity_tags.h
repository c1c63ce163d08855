#pragma once

#include <cstdint>
#include <string>

namespace kelmora::server::http {

// The ETag of a record at a version: "7" (a strong tag, quotes included).
std::string entityTag(std::int64_t version);

// Whether an If-Match header allows a change of a record at `version`: "*",
// or a list of tags one of which is the version's ("7", or 7 without quotes).
// Weak tags (W/"7") never match. Throws a 400 HttpError for a header that is
// not a list of tags.
bool ifMatchAllows(const std::string &header, std::int64_t version);

} // namespace kelmora::server::http
