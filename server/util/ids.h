#pragma once

#include <string>

namespace kelmora::server {

// A new record id: 24 lower-case hex digits from the system's random source.
std::string newRecordId();

} // namespace kelmora::server
