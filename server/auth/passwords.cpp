/*
 * Hashes and checks passwords with libsodium's crypto_pwhash_str, letting four guarded calls run
 * at once. Each public function holds a slot through SlotGuard while it works, so a fifth caller
 * blocks until one of the four is done, even if that one ends by an exception.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <semaphore>
#include <stdexcept>

namespace kelmora::server::passwords {
namespace {

std::counting_semaphore<64> &hashingSlots()
{
    // 64 is only the type's upper bound; 4 is the number of slots.
    static std::counting_semaphore<64> slots(4);
    return slots;
}

class SlotGuard {
public:
    SlotGuard() { hashingSlots().acquire(); }
    ~SlotGuard() { hashingSlots().release(); }
    SlotGuard(const SlotGuard &) = delete;
    SlotGuard &operator=(const SlotGuard &) = delete;
};

std::string hashUnguarded(std::string_view password)
{
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE)
        != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // The zero-terminated text carries its own salt and limits, so verify needs nothing else
    // stored.
    return out;
}

} // namespace

std::string hash(std::string_view password)
{
    SlotGuard guard;
    return hashUnguarded(password);
}

bool verify(const std::string &storedHash, std::string_view password)
{
    SlotGuard guard;
    return crypto_pwhash_str_verify(storedHash.c_str(), password.data(), password.size()) == 0;
}

void verifyAgainstNothing(std::string_view password)
{
    static const std::string decoy = hashUnguarded("kelmora-decoy-password");
    SlotGuard guard;
    const int ignored = crypto_pwhash_str_verify(decoy.c_str(), password.data(), password.size());
    static_cast<void>(ignored);
}

} // namespace kelmora::server::passwords
