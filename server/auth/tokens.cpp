/*
 * Makes random session tokens and hashes them without a key or salt, so the same token gives the
 * same hash in every process and a stored hash can be matched.
 */
#include "auth/tokens.h"

#include <sodium.h>

namespace kelmora::server::tokens {

std::string newToken()
{
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof bytes);
    // Two digits for each byte and the closing zero: 32 * 2 + 1 = 65.
    char hex[sizeof bytes * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
    sodium_memzero(bytes, sizeof bytes);
    return hex;
}

std::string hashToken(std::string_view token)
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(token.data()),
                       token.size(), nullptr, 0);
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

} // namespace kelmora::server::tokens
