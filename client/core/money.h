#pragma once

#include <QString>

namespace kelmora::money {

// en_US with "$": 1234.5 -> "$1,234.50", -3 -> "-$3.00".
QString dollars(double amount);
// en_IN with "₹": 123456.5 -> "₹1,23,456.50" (Indian digit grouping).
QString rupees(double amount);

// Whole cents of an amount, rounded half away from zero; and back.
qint64 toCents(double amount);
double fromCents(qint64 cents);

} // namespace kelmora::money
