#pragma once

#include <QDateTime>
#include <QString>

namespace kelmora {

// A moment with microsecond precision that knows whether it is UTC or local
// time. Formatting applies a pattern to the value as held, never converting
// between the two.
class DateTime
{
public:
    DateTime() = default; // the Unix epoch, UTC

    // ISO 8601 text. A trailing Z or an offset gives a UTC value, none gives
    // local time. Empty or malformed text throws FormatError.
    static DateTime parseIso(const QString &text);
    static DateTime nowLocal();
    static DateTime fromQDateTime(const QDateTime &dt, int extraMicroseconds = 0);
    // A local date at midnight.
    static DateTime localDate(int year, int month, int day);

    bool isUtc() const { return m_dt.timeSpec() == Qt::UTC; }
    // Microseconds since the Unix epoch, for the instant this value denotes.
    qint64 microsecondsSinceEpoch() const;
    // 0..999, the microseconds beyond the milliseconds.
    int extraMicroseconds() const { return m_micro; }
    QDateTime toQDateTime() const { return m_dt; }

    DateTime addSecs(qint64 seconds) const;
    DateTime addMicroseconds(qint64 micros) const;

    // "2025-06-30T00:00:00.000" (local) or "...000Z" (UTC); three more
    // fraction digits only when the microseconds are not zero.
    QString toIsoString() const;
    // Qt date pattern ("yyyy-MM-dd", "yyyy-MM-dd HH:mm") in en_US, as held.
    QString format(const QString &pattern) const;

    friend bool operator==(const DateTime &a, const DateTime &b)
    {
        return a.microsecondsSinceEpoch() == b.microsecondsSinceEpoch() && a.isUtc() == b.isUtc();
    }
    bool isBefore(const DateTime &other) const
    {
        return microsecondsSinceEpoch() < other.microsecondsSinceEpoch();
    }
    bool isAfter(const DateTime &other) const
    {
        return microsecondsSinceEpoch() > other.microsecondsSinceEpoch();
    }

private:
    QDateTime m_dt{QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)};
    int m_micro = 0;
};

} // namespace kelmora
