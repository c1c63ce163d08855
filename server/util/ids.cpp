#include "util/ids.h"

#include <sodium.h>

namespace kelmora::server {

std::string newRecordId()
{
    unsigned char bytes[12];
    randombytes_buf(bytes, sizeof bytes);
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    return hex;
}

} // namespace kelmora::server
