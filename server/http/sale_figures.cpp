/*
 * Checks that the amounts sent with a sale agree with one another, by recomputing them from its
 * lines. The result is a message about the first mismatch, or nothing when the figures hold. Order
 * matters: the sum is capped before it is narrowed, and the discount is bounded before it is
 * subtracted. Amounts are whole cents, so they are compared exactly.
 */
#include "http/sale_figures.h"

namespace kelmora::server::http {
namespace {

// "12.34", "-0.05".
std::string amountText(money::Cents cents)
{
    const bool negative = cents < 0;
    // Widening before negating keeps the smallest 64-bit value from overflowing.
    const auto magnitude = negative ? -static_cast<unsigned __int128>(cents) : static_cast<unsigned __int128>(cents);
    const auto whole = static_cast<std::uint64_t>(magnitude / 100);
    const auto fraction = static_cast<unsigned>(magnitude % 100);
    // The sign is written apart because -5 cents has a whole part of 0: "-", "0", ".0" and "5"
    // make "-0.05".
    return (negative ? "-" : "") + std::to_string(whole) + (fraction < 10 ? ".0" : ".") + std::to_string(fraction);
}

std::string invalid(const char *key, const std::string &why)
{
    return std::string("Invalid field '") + key + "': " + why;
}

} // namespace

std::optional<std::string> figureThatDoesNotAddUp(const SaleFigures &sale)
{
    // At most 1000 lines of 10^9 units at 10^15 cents: 128 bits hold the sum.
    __int128 lines = 0;
    for (const auto &line : sale.lines)
        lines += static_cast<__int128>(line.quantity) * line.priceAtSale;
    const auto largest = static_cast<__int128>(money::kMaxAmount * 100);
    // Must come before the cast to Cents below, which could otherwise cut off a larger sum.
    if (lines > largest)
        return invalid("cartItems", "the lines add up to more than " + amountText(static_cast<money::Cents>(largest)));
    const auto subtotal = static_cast<money::Cents>(lines);

    if (sale.discount < 0)
        return invalid("discount", amountText(sale.discount) + " is below 0");
    if (sale.discount > subtotal)
        return invalid("discount", amountText(sale.discount) + " is more than the lines add up to ("
                                       + amountText(subtotal) + ")");
    const money::Cents due = subtotal - sale.discount;
    // Lines of 50.00 with a discount of 5.00 leave 5000 - 500 = 4500, so 45.00 is the one total
    // accepted.
    if (sale.totalAmount != due)
        return invalid("totalAmount", amountText(sale.totalAmount) + " does not add up: the lines come to "
                                          + amountText(subtotal) + ", less a discount of "
                                          + amountText(sale.discount) + ", which is " + amountText(due));
    if (!sale.amountTendered) {
        if (sale.changeAmount && *sale.changeAmount != 0)
            return invalid("changeAmount", amountText(*sale.changeAmount) + " is given without an amountTendered");
        return std::nullopt;
    }
    if (*sale.amountTendered < sale.totalAmount)
        return invalid("amountTendered", amountText(*sale.amountTendered) + " is less than the totalAmount of "
                                             + amountText(sale.totalAmount));
    const money::Cents change = *sale.amountTendered - sale.totalAmount;
    // Missing change counts as 0: it may be left out for exact payment, but 50.00 tendered for
    // 45.00 needs a stated 5.00.
    if (sale.changeAmount.value_or(0) != change)
        return invalid("changeAmount", amountText(sale.changeAmount.value_or(0)) + " should be "
                                           + amountText(change) + " (amountTendered "
                                           + amountText(*sale.amountTendered) + " less totalAmount "
                                           + amountText(sale.totalAmount) + ")");
    return std::nullopt;
}

} // namespace kelmora::server::http
