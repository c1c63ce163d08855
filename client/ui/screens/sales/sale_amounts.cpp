#include "ui/screens/sales/sale_amounts.h"

#include "core/money.h"

#include <algorithm>
#include <cmath>

namespace kelmora::sale_amounts {

namespace {

qint64 clampCents(qint64 cents)
{
    return std::clamp(cents, -kLimitCents, kLimitCents);
}

} // namespace

qint64 priceCents(double price)
{
    if (!std::isfinite(price))
        return 0;
    // Checked in dollars first: converting a huge double to an integer is
    // undefined.
    const double limitDollars = static_cast<double>(kLimitCents) / 100.0;
    if (price >= limitDollars)
        return kLimitCents;
    if (price <= -limitDollars)
        return -kLimitCents;
    return clampCents(money::toCents(price));
}

qint64 readCents(const QString &text)
{
    bool ok = false;
    // QString::toDouble reads the C form: leading and trailing white space,
    // a sign, a fraction and an exponent; no group separators. It also reads
    // "inf" and "nan", which are not amounts.
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    return priceCents(value);
}

qint64 lineCents(qint64 quantity, qint64 unitCents)
{
    qint64 product = 0;
    if (__builtin_mul_overflow(quantity, unitCents, &product))
        return ((quantity < 0) != (unitCents < 0)) ? -kLimitCents : kLimitCents;
    return clampCents(product);
}

qint64 addCents(qint64 a, qint64 b)
{
    // Both are within the limit, so the sum fits in 64 bits.
    return clampCents(clampCents(a) + clampCents(b));
}

} // namespace kelmora::sale_amounts
