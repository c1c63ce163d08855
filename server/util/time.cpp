#include "util/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelmora::server {
namespace {

constexpr EpochMicros kMicrosPerSecond = 1'000'000;

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool isLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m)
{
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    bool accept(char c)
    {
        if (peek() != c)
            return false;
        ++m_pos;
        return true;
    }
    // Exactly n digits.
    bool digits(int n, int &out)
    {
        out = 0;
        for (int i = 0; i < n; ++i) {
            const char c = peek();
            if (c < '0' || c > '9')
                return false;
            out = out * 10 + (c - '0');
            ++m_pos;
        }
        return true;
    }
    // One or more digits, the first six kept as microseconds.
    bool fraction(int &micros)
    {
        micros = 0;
        int count = 0;
        while (peek() >= '0' && peek() <= '9') {
            if (count < 6)
                micros = micros * 10 + (peek() - '0');
            ++count;
            ++m_pos;
        }
        for (int i = count; i < 6; ++i)
            micros *= 10;
        return count > 0;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

std::string civilText(int y, int mo, int d, int h, int mi, int s, int micros)
{
    char buf[48];
    const int millis = micros / 1000;
    const int rest = micros % 1000;
    if (rest != 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%03d", y, mo, d, h, mi, s,
                      millis, rest);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, mi, s,
                      millis);
    return buf;
}

EpochMicros localMidnight(int y, int m, int d)
{
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    tm.tm_isdst = -1;
    return static_cast<EpochMicros>(std::mktime(&tm)) * kMicrosPerSecond;
}

LocalDay dayFromCivil(int y, int m, int d)
{
    LocalDay day;
    day.start = localMidnight(y, m, d);
    // The next calendar day, normalised by mktime (month and year ends).
    day.end = localMidnight(y, m, d + 1);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    day.text = buf;
    return day;
}

} // namespace

EpochMicros nowMicros()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::optional<IsoDateTime> parseIsoDateTime(std::string_view text)
{
    Cursor c(text);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0, micros = 0;
    if (!c.digits(4, y) || !c.accept('-') || !c.digits(2, mo) || !c.accept('-') || !c.digits(2, d))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo))
        return std::nullopt;
    const bool hasTime = c.accept('T') || c.accept('t') || c.accept(' ');
    if (hasTime) {
        if (!c.digits(2, h) || !c.accept(':') || !c.digits(2, mi))
            return std::nullopt;
        if (c.accept(':')) {
            if (!c.digits(2, s))
                return std::nullopt;
            if ((c.accept('.') || c.accept(',')) && !c.fraction(micros))
                return std::nullopt;
        }
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    IsoDateTime result;
    int offsetMinutes = 0;
    if (c.accept('Z') || c.accept('z')) {
        result.hasZone = true;
    } else if (c.peek() == '+' || c.peek() == '-') {
        const int sign = c.peek() == '-' ? -1 : 1;
        c.accept(c.peek());
        int oh = 0, om = 0;
        if (!c.digits(2, oh))
            return std::nullopt;
        if (c.accept(':')) {
            if (!c.digits(2, om))
                return std::nullopt;
        } else if (!c.atEnd() && !c.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59)
            return std::nullopt;
        result.hasZone = true;
        offsetMinutes = sign * (oh * 60 + om);
    }
    // A zone on a bare date is no form the app reads back.
    if (!c.atEnd() || (result.hasZone && !hasTime))
        return std::nullopt;

    if (result.hasZone) {
        const std::int64_t seconds = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d)) * 86400
                                     + h * 3600 + mi * 60 + s - offsetMinutes * 60;
        result.epochMicros = seconds * kMicrosPerSecond + micros;
        result.canonical = formatUtc(result.epochMicros);
    } else {
        std::tm tm{};
        tm.tm_year = y - 1900;
        tm.tm_mon = mo - 1;
        tm.tm_mday = d;
        tm.tm_hour = h;
        tm.tm_min = mi;
        tm.tm_sec = s;
        tm.tm_isdst = -1;
        result.epochMicros = static_cast<EpochMicros>(std::mktime(&tm)) * kMicrosPerSecond + micros;
        result.canonical = civilText(y, mo, d, h, mi, s, micros);
    }
    return result;
}

namespace {

// The civil date and time of a moment, in UTC or in the server's time zone.
std::string civilTextOf(EpochMicros moment, bool utc)
{
    EpochMicros seconds = moment / kMicrosPerSecond;
    EpochMicros micros = moment % kMicrosPerSecond;
    if (micros < 0) {
        micros += kMicrosPerSecond;
        --seconds;
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    if (utc)
        gmtime_r(&t, &tm);
    else
        localtime_r(&t, &tm);
    return civilText(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     static_cast<int>(micros));
}

} // namespace

std::string formatUtc(EpochMicros moment)
{
    return civilTextOf(moment, true) + "Z";
}

std::string formatLocal(EpochMicros moment)
{
    return civilTextOf(moment, false);
}

LocalDay localDayOf(EpochMicros moment)
{
    const auto t = static_cast<std::time_t>(moment / kMicrosPerSecond);
    std::tm tm{};
    localtime_r(&t, &tm);
    return dayFromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<LocalDay> parseLocalDay(std::string_view text)
{
    if (text == "today")
        return localDayOf(nowMicros());
    Cursor c(text);
    int y = 0, m = 0, d = 0;
    if (!c.digits(4, y) || !c.accept('-') || !c.digits(2, m) || !c.accept('-') || !c.digits(2, d)
        || !c.atEnd())
        return std::nullopt;
    if (m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m))
        return std::nullopt;
    return dayFromCivil(y, m, d);
}

} // namespace kelmora::server
