#include "core/money.h"

#include <QLocale>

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
    return static_cast<qint64>(std::llround(amount * 100.0));
}

double fromCents(qint64 cents)
{
    return static_cast<double>(cents) / 100.0;
}

} // namespace kelmora::money
