#include "core/money.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kelmora::money {

namespace {

// QLocale writes negatives in accounting parentheses; we want a leading minus.
QString format(const QLocale &locale, const QString &symbol, double amount)
{
    const qint64 cents = toCents(amount);
    const QString digits = locale.toCurrencyString(std::abs(static_cast<double>(cents)) / 100.0, symbol, 2);
    return cents < 0 ? QLatin1Char('-') + digits : digits;
}

qint64 clampCents(qint64 cents)
{
    return std::clamp(cents, -kLimitCents, kLimitCents);
}

// The amount times 100, taken on its shortest decimal form ("1.005e+00"
// becomes "1.005e+02"): a half cent as written is then exactly representable
// and rounds away from zero, where amount * 100.0 may land just below it.
double hundredfold(double amount)
{
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, amount, std::chars_format::scientific);
    char *exponentAt = std::find(text, written.ptr, 'e') + 1;
    int exponent = 0;
    std::from_chars(exponentAt + (*exponentAt == '+' ? 1 : 0), written.ptr, exponent);
    const auto end = std::to_chars(exponentAt, text + sizeof text, exponent + 2).ptr;
    double scaled = amount * 100.0;
    std::from_chars(text, end, scaled);
    return scaled;
}

} // namespace

QString dollars(double amount)
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return format(locale, QStringLiteral("$"), amount);
}

QString rupees(double amount)
{
    static const QLocale locale(QLocale::English, QLocale::India);
    return format(locale, QStringLiteral("\u20B9"), amount);
}

qint64 toCents(double amount)
{
    if (!std::isfinite(amount))
        return 0;
    // Checked in dollars first: converting a huge double to an integer is
    // undefined.
    constexpr double limitDollars = static_cast<double>(kLimitCents) / 100.0;
    if (amount >= limitDollars)
        return kLimitCents;
    if (amount <= -limitDollars)
        return -kLimitCents;
    return clampCents(std::llround(hundredfold(amount)));
}

double fromCents(qint64 cents)
{
    return static_cast<double>(cents) / 100.0;
}

qint64 readCents(const QString &text)
{
    bool ok = false;
    // QString::toDouble reads the C form: leading and trailing white space,
    // a sign, a fraction and an exponent; no group separators. It also reads
    // "inf" and "nan", which toCents reads as 0.
    const double value = text.toDouble(&ok);
    return ok ? toCents(value) : 0;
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
    // Both are within the limit once clamped, so the sum fits in 64 bits.
    return clampCents(clampCents(a) + clampCents(b));
}

} // namespace kelmora::money
