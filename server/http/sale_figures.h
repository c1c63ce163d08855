#pragma once

#include "util/money.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelmora::server::http {

// The amounts of a sale as the till sent them, in whole cents.
struct SaleFigures {
    struct Line {
        std::int64_t quantity = 0;
        money::Cents priceAtSale = 0;
    };
    std::vector<Line> lines;
    money::Cents totalAmount = 0;
    money::Cents discount = 0;
    std::optional<money::Cents> amountTendered;
    std::optional<money::Cents> changeAmount;
};

// The first figure that does not add up, as a message naming it, or nothing
// when the sale adds up: the lines (quantity x priceAtSale) less the discount
// make totalAmount; the discount lies between 0 and the lines' sum; an
// amountTendered covers totalAmount and changeAmount is the difference (0, or
// absent, without an amountTendered).
std::optional<std::string> figureThatDoesNotAddUp(const SaleFigures &sale);

} // namespace kelmora::server::http
