#include "util/ids.h"

#include <sodium.h>

#include <chrono>
#include <cstdint>

namespace kelmora::server {

std::string newRecordId()
{
    // The time in milliseconds (6 bytes, enough until the year 10889), then
    // 6 random bytes. Records made one after another get ids in that order,
    // so the new entries of each index on an id go to its last pages rather
    // than to one page each, anywhere: a group of sales writes a few pages,
    // not a few pages a sale.
    unsigned char bytes[12];
    const auto ms = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    for (int i = 0; i < 6; ++i)
        bytes[i] = static_cast<unsigned char>(ms >> (8 * (5 - i)));
    randombytes_buf(bytes + 6, 6);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

} // namespace kelmora::server
