#pragma once

#include <string>

namespace kelmora::server {

// A new record id: 24 lower-case hex digits, the time in milliseconds then
// 48 bits from the system's random source (ids made later sort after).
std::string newRecordId();

} // namespace kelmora::server
