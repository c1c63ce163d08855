#pragma once

#include <QString>

namespace kelmora::money {

// en_US with "$": 1234.5 -> "$1,234.50", -3 -> "-$3.00".
QString dollars(double amount);
// en_IN with "₹": 123456.5 -> "₹1,23,456.50" (Indian digit grouping).
QString rupees(double amount);

// Money worked out by the app is held in whole cents: every amount is
// rounded to the cent once, when it is read, and sums, differences and
// comparisons are done on integers. Amounts are held within ±kLimitCents
// (ten trillion dollars), so no sum of a realistic cart can overflow.
constexpr qint64 kLimitCents = 1'000'000'000'000'000; // 1e15 cents

// Whole cents of an amount, rounded half away from zero as the amount is
// written in decimal (1.005 -> 101, though the double 1.005 lies a little
// below it); saturating at ±kLimitCents; 0 for NaN and infinities. And back.
qint64 toCents(double amount);
double fromCents(qint64 cents);

// A typed amount: the text read as a decimal number (white space around it,
// a sign, a fraction and an exponent accepted), in cents as toCents rounds
// it; text that is not a finite number, the empty text included, reads as 0.
qint64 readCents(const QString &text);

// quantity × unit price, and a + b, saturating at ±kLimitCents.
qint64 lineCents(qint64 quantity, qint64 unitCents);
qint64 addCents(qint64 a, qint64 b);

} // namespace kelmora::money
