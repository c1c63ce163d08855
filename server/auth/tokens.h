#pragma once

#include <string>
#include <string_view>

namespace kelmora::server::tokens {

// 256 random bits as 64 hex digits. Only its hash is ever stored.
std::string newToken();
// BLAKE2b-256 of the token, hex.
std::string hashToken(std::string_view token);

} // namespace kelmora::server::tokens
