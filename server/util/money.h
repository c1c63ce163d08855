#pragma once

#include <cstdint>
#include <optional>

namespace kelmora::server::money {

// Amounts are stored as whole cents so that totals add up exactly.
using Cents = std::int64_t;

// The largest amount accepted: ten thousand billion.
constexpr double kMaxAmount = 1e13;
constexpr Cents kMaxCents = 1'000'000'000'000'000;

// Rounded to the nearest cent; nothing for a value that is not finite or
// whose size exceeds kMaxAmount.
std::optional<Cents> toCents(double amount);
double fromCents(Cents cents);

} // namespace kelmora::server::money
