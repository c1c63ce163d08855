#pragma once

#include <string>
#include <string_view>

namespace kelmora::server::passwords {

// Argon2id at libsodium's interactive limits (tens of milliseconds and
// 64 MiB each), so at most a few run at once.
std::string hash(std::string_view password);
bool verify(const std::string &storedHash, std::string_view password);
// Spends the same effort as a real check, for user names that do not exist,
// so that the answer time does not tell which names are taken.
void verifyAgainstNothing(std::string_view password);

} // namespace kelmora::server::passwords
