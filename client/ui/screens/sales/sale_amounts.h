#pragma once

#include <QString>
#include <QtGlobal>

namespace kelmora::sale_amounts {

// Money on the sales screen is held in whole cents: every amount is rounded
// to the cent once, when it is read, and all sums, differences and
// comparisons are done on integers. Amounts are held within ±kLimitCents
// (ten trillion dollars), so no sum of a realistic cart can overflow.
constexpr qint64 kLimitCents = 1'000'000'000'000'000; // 1e15 cents

// A typed amount: the text read as a decimal number (white space around it,
// a sign, a fraction and an exponent accepted); text that is not a finite
// number, the empty text included, reads as 0. Beyond the limit it saturates.
qint64 readCents(const QString &text);

// A price as the back end gave it, in cents (saturating like readCents).
qint64 priceCents(double price);

// quantity × unit price, and a + b, saturating at ±kLimitCents.
qint64 lineCents(qint64 quantity, qint64 unitCents);
qint64 addCents(qint64 a, qint64 b);

} // namespace kelmora::sale_amounts
