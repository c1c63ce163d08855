/*
 * Turns amounts into whole cents and back; a half cent rounds away from zero, so 0.125 becomes 13.
 */
#include "util/money.h"

#include <cmath>

namespace kelmora::server::money {

std::optional<Cents> toCents(double amount)
{
    if (!std::isfinite(amount) || std::fabs(amount) > kMaxAmount)
        return std::nullopt;
    return static_cast<Cents>(std::llround(amount * 100.0));
}

double fromCents(Cents cents)
{
    return static_cast<double>(cents) / 100.0;
}

} // namespace kelmora::server::money
