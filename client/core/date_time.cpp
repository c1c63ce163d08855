/*
 * Reads, shifts and prints moments held as a QDateTime in milliseconds plus a separate count of
 * extra microseconds. Text with a zone becomes UTC; text without one goes through localWallTime
 * and stays local. Arithmetic and printing keep that choice, and parseIso throws FormatError when
 * the text names no real date or time.
 */
#include "core/date_time.h"

#include "core/errors.h"

#include <QLocale>
#include <QRegularExpression>

namespace kelmora {

namespace {

const QLocale &enUs()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// A wall-clock time in the local zone. A time that the clock skips (the gap
// of a change to summer time) is read with the offset in force before the
// gap, so 02:30 on a night the clock jumps from 02:00 to 03:00 is 03:30.
QDateTime localWallTime(const QDate &date, const QTime &time)
{
    QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid())
        return local;
    const int offsetBefore =
        QDateTime(date.addDays(-1), QTime(12, 0), Qt::LocalTime).offsetFromUtc();
    // With an offset of +1 h before the gap, 02:30 is taken as UTC, moved back to 01:30 UTC, and
    // shown at the new +2 h as 03:30.
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetBefore).toLocalTime();
}

} // namespace

DateTime DateTime::parseIso(const QString &text)
{
    // date [T or space time [fraction]] [Z | +hh[:mm] | -hh[:mm]]
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[Tt ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?\s?([zZ]|[+-]\d\d(?::?\d\d)?)?)?$)"));
    const auto m = re.match(text);
    if (text.isEmpty() || !m.hasMatch())
        throw FormatError(QStringLiteral("Invalid date format\n") + text);

    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    // Digits past the sixth are dropped and short fractions padded on the right: "5" becomes
    // 500000, and "1234567" becomes 123456, split below into 123 ms and 456 extra microseconds.
    QString fraction = m.captured(7).left(6);
    while (fraction.size() < 6)
        fraction.append(QLatin1Char('0'));
    const int micros = fraction.toInt();
    const QString zone = m.captured(8);

    QDate date(year, month, day);
    // 24:00:00 is the midnight that ends the day.
    const bool endOfDay = hour == 24 && minute == 0 && second == 0 && micros == 0;
    // Any other time in hour 24 makes an invalid QTime and is refused below, as is second 60.
    const QTime time = endOfDay ? QTime(0, 0) : QTime(hour, minute, second, micros / 1000);
    if (endOfDay && date.isValid())
        date = date.addDays(1);
    if (!date.isValid() || !time.isValid())
        throw FormatError(QStringLiteral("Invalid date format\n") + text);

    DateTime result;
    result.m_micro = micros % 1000;
    if (zone.isEmpty()) {
        result.m_dt = localWallTime(date, time);
    } else {
        QDateTime utc(date, time, Qt::UTC);
        if (zone.compare(QStringLiteral("z"), Qt::CaseInsensitive) != 0) {
            const int sign = zone.startsWith(QLatin1Char('-')) ? -1 : 1;
            QString digits = zone.mid(1);
            digits.remove(QLatin1Char(':'));
            const int offH = digits.left(2).toInt();
            const int offM = digits.size() > 2 ? digits.mid(2, 2).toInt() : 0;
            if (offH > 23 || offM > 59)
                throw FormatError(QStringLiteral("Invalid date format\n") + text);
            // Local time is UTC plus the offset, so the offset is taken away: 12:00+02:00 becomes
            // 10:00 UTC. The offset itself is not kept.
            utc = utc.addSecs(-sign * (offH * 3600 + offM * 60));
        }
        result.m_dt = utc;
    }
    return result;
}

DateTime DateTime::nowLocal()
{
    return fromQDateTime(QDateTime::currentDateTime());
}

DateTime DateTime::fromQDateTime(const QDateTime &dt, int extraMicroseconds)
{
    DateTime result;
    // A value with a fixed offset or a named zone is converted to local time at the same instant,
    // so isUtc has just two cases to tell apart.
    result.m_dt = dt.timeSpec() == Qt::UTC ? dt : dt.toTimeSpec(Qt::LocalTime);
    result.m_micro = extraMicroseconds;
    return result;
}

DateTime DateTime::localDate(int year, int month, int day)
{
    return fromQDateTime(localWallTime(QDate(year, month, day), QTime(0, 0)));
}

qint64 DateTime::microsecondsSinceEpoch() const
{
    return m_dt.toMSecsSinceEpoch() * 1000 + m_micro;
}

DateTime DateTime::addSecs(qint64 seconds) const
{
    // The copy carries m_micro over, which whole seconds cannot change.
    DateTime result = *this;
    result.m_dt = m_dt.addSecs(seconds);
    return result;
}

DateTime DateTime::addMicroseconds(qint64 micros) const
{
    const qint64 total = m_micro + micros;
    qint64 ms = total / 1000;
    qint64 rest = total % 1000;
    // C++ division rounds toward zero, so a negative remainder borrows one millisecond to keep
    // m_micro in 0..999. With m_micro 200 and micros -500, total is -300, giving ms -1 and rest
    // 700.
    if (rest < 0) {
        rest += 1000;
        ms -= 1;
    }
    DateTime result = *this;
    result.m_dt = m_dt.addMSecs(ms);
    result.m_micro = static_cast<int>(rest);
    return result;
}

QString DateTime::toIsoString() const
{
    QString out = m_dt.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // Padded to three digits so they extend the milliseconds: .123 with 7 extra prints as .123007.
    if (m_micro != 0)
        out += QStringLiteral("%1").arg(m_micro, 3, 10, QLatin1Char('0'));
    // Local values get no mark, so parseIso reads them back as local.
    if (isUtc())
        out += QLatin1Char('Z');
    return out;
}

QString DateTime::format(const QString &pattern) const
{
    return enUs().toString(m_dt, pattern);
}

} // namespace kelmora
