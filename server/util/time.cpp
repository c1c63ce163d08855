/*
 * Turns moments, counted in microseconds since the Unix epoch, into ISO text and back, in UTC or
 * in the server's time zone. Parsing moves a Cursor over the text, checks the ranges, then gives
 * both the moment and one canonical spelling. UTC is worked out with chrono alone, while local
 * times go through mktime and localtime_r and so follow the zone of the process. A local day is
 * described by its own start, the start of the next day and its date as text.
 */
#include "util/time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelmora::server {
namespace {

namespace chr = std::chrono;
using Micros = chr::microseconds;
using SysMicros = chr::sys_time<Micros>;
using TimeOfDay = chr::hh_mm_ss<Micros>;

constexpr EpochMicros kMicrosPerSecond = 1'000'000;

// Reads a text from left to right without copying it, so the text must outlive the cursor.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_text(text) {}
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The '\0' given at the end is no character the parsers ask for; atEnd() tells the end from a
    // real NUL in the text.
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
        // A failure leaves the cursor after the digits already read, so callers give up rather
        // than try another form.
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
        // Digits past the sixth are read but dropped, not rounded, and missing ones count as
        // zeros: .5 gives 500000 and .1234567 gives 123456.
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
    // YYYY-MM-DD naming a day of the proleptic Gregorian calendar.
    std::optional<chr::year_month_day> date()
    {
        int y = 0, m = 0, d = 0;
        if (!digits(4, y) || !accept('-') || !digits(2, m) || !accept('-') || !digits(2, d))
            return std::nullopt;
        const chr::year_month_day day{chr::year{y}, chr::month{static_cast<unsigned>(m)},
                                      chr::day{static_cast<unsigned>(d)}};
        // Two digits can still name no day: 2024-02-29 passes, 2023-02-29 does not.
        if (!day.ok())
            return std::nullopt;
        return day;
    }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
};

// Digits written by hand rather than by snprintf: a listing writes two
// moments for every sale and customer, and the format parsing showed in its
// profile. Years outside 0..9999 keep snprintf's forms.
void putDigits(char *at, unsigned value, int count)
{
    // Filled from the right with leading zeros, so 7 in two places is 07. No terminator is
    // written, and digits beyond count are lost.
    for (int i = count - 1; i >= 0; --i, value /= 10)
        at[i] = static_cast<char>('0' + value % 10);
}

std::string dateText(const chr::year_month_day &date)
{
    const int year = static_cast<int>(date.year());
    if (year < 0 || year > 9999) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u", year, static_cast<unsigned>(date.month()),
                      static_cast<unsigned>(date.day()));
        return buf;
    }
    char buf[] = "0000-00-00";
    putDigits(buf, static_cast<unsigned>(year), 4);
    putDigits(buf + 5, static_cast<unsigned>(date.month()), 2);
    putDigits(buf + 8, static_cast<unsigned>(date.day()), 2);
    return std::string(buf, 10);
}

// "YYYY-MM-DDTHH:MM:SS.mmm", with "uuu" when the microseconds are not zero.
std::string civilText(const chr::year_month_day &date, const TimeOfDay &time)
{
    const auto micros = static_cast<unsigned>(time.subseconds().count());
    char buf[] = "T00:00:00.000000";
    putDigits(buf + 1, static_cast<unsigned>(time.hours().count()), 2);
    putDigits(buf + 4, static_cast<unsigned>(time.minutes().count()), 2);
    putDigits(buf + 7, static_cast<unsigned>(time.seconds().count()), 2);
    putDigits(buf + 10, micros, 6);
    std::string text = dateText(date);
    // Thirteen characters end after the milliseconds: 120000 microseconds give .120, while 120500
    // need all sixteen and give .120500.
    text.append(buf, micros % 1000 != 0 ? 16 : 13);
    return text;
}

// The calendar has no time zones before C++20's <chrono> time zone support
// (not in g++ 12): local times go through the C library.
std::tm civilTm(const chr::year_month_day &date, chr::seconds timeOfDay)
{
    const TimeOfDay time{timeOfDay};
    std::tm tm{};
    tm.tm_year = static_cast<int>(date.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(date.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(date.day()));
    tm.tm_hour = static_cast<int>(time.hours().count());
    tm.tm_min = static_cast<int>(time.minutes().count());
    tm.tm_sec = static_cast<int>(time.seconds().count());
    // Leaves it to mktime to find out whether summer time holds on that date; a fixed 0 would put
    // summer times off by the clock change.
    tm.tm_isdst = -1;
    return tm;
}

EpochMicros localMoment(const chr::year_month_day &date, chr::seconds timeOfDay)
{
    std::tm tm = civilTm(date, timeOfDay);
    return static_cast<EpochMicros>(std::mktime(&tm)) * kMicrosPerSecond;
}

// The civil date and time of a moment in the server's time zone.
std::pair<chr::year_month_day, TimeOfDay> localCivil(EpochMicros moment)
{
    const SysMicros utc{Micros{moment}};
    // Rounds down, not toward zero, so the part of a second left over is never negative, even
    // before 1970. It is added back below because localtime_r knows whole seconds only.
    const auto second = chr::floor<chr::seconds>(utc);
    const auto t = static_cast<std::time_t>(second.time_since_epoch().count());
    std::tm tm{};
    localtime_r(&t, &tm);
    const chr::year_month_day date{chr::year{tm.tm_year + 1900}, chr::month{static_cast<unsigned>(tm.tm_mon + 1)},
                                   chr::day{static_cast<unsigned>(tm.tm_mday)}};
    const auto time = chr::hours{tm.tm_hour} + chr::minutes{tm.tm_min} + chr::seconds{tm.tm_sec} + (utc - second);
    return {date, TimeOfDay{time}};
}

LocalDay dayOf(const chr::year_month_day &date)
{
    // The end is the next date's midnight, not the start plus 24 hours, because a day on which the
    // clocks change can last 23 or 25. Going through sys_days carries over month and year ends.
    const chr::year_month_day next{chr::sys_days{date} + chr::days{1}};
    return {.start = localMoment(date, {}), .end = localMoment(next, {}), .text = dateText(date)};
}

} // namespace

EpochMicros nowMicros()
{
    return chr::duration_cast<Micros>(chr::system_clock::now().time_since_epoch()).count();
}

std::optional<IsoDateTime> parseIsoDateTime(std::string_view text)
{
    Cursor c(text);
    const auto date = c.date();
    if (!date)
        return std::nullopt;
    int h = 0, mi = 0, s = 0, micros = 0;
    // A date alone is taken as midnight in the server's zone.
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
        // 24:00 and a leap second's 60 are refused.
        if (h > 23 || mi > 59 || s > 59)
            return std::nullopt;
    }
    IsoDateTime result;
    chr::minutes offset{0};
    if (c.accept('Z') || c.accept('z')) {
        result.hasZone = true;
    } else if (c.peek() == '+' || c.peek() == '-') {
        const int sign = c.peek() == '-' ? -1 : 1;
        c.accept(c.peek());
        int oh = 0, om = 0;
        if (!c.digits(2, oh))
            return std::nullopt;
        // The offset may be written +02:00, +0200 or +02.
        if (c.accept(':')) {
            if (!c.digits(2, om))
                return std::nullopt;
        } else if (!c.atEnd() && !c.digits(2, om)) {
            return std::nullopt;
        }
        if (oh > 23 || om > 59)
            return std::nullopt;
        result.hasZone = true;
        offset = sign * (chr::hours{oh} + chr::minutes{om});
    }
    // A zone on a bare date is no form the app reads back.
    if (!c.atEnd() || (result.hasZone && !hasTime))
        return std::nullopt;

    const chr::seconds timeOfDay = chr::hours{h} + chr::minutes{mi} + chr::seconds{s};
    if (result.hasZone) {
        // The offset is how far local time is ahead of UTC, so it is subtracted:
        // 2024-05-01T12:00+02:00 becomes 2024-05-01T10:00:00.000Z.
        const SysMicros moment = chr::sys_days{*date} + timeOfDay + Micros{micros} - offset;
        result.epochMicros = moment.time_since_epoch().count();
        result.canonical = formatUtc(result.epochMicros);
    } else {
        // mktime works in whole seconds, so the microseconds are added afterwards. The canonical
        // text keeps the date and time as written, with no Z, to show that no zone was given.
        result.epochMicros = localMoment(*date, timeOfDay) + micros;
        result.canonical = civilText(*date, TimeOfDay{timeOfDay + Micros{micros}});
    }
    return result;
}

std::string formatUtc(EpochMicros moment)
{
    const SysMicros utc{Micros{moment}};
    // Rounding down keeps the time of day positive before 1970: moment -1 is
    // 1969-12-31T23:59:59.999999Z.
    const auto day = chr::floor<chr::days>(utc);
    return civilText(chr::year_month_day{day}, TimeOfDay{utc - day}) + "Z";
}

// The text names no zone, so when the clocks go back two moments an hour apart can give the same
// text.
std::string formatLocal(EpochMicros moment)
{
    const auto [date, time] = localCivil(moment);
    return civilText(date, time);
}

LocalDay localDayOf(EpochMicros moment)
{
    return dayOf(localCivil(moment).first);
}

std::optional<LocalDay> parseLocalDay(std::string_view text)
{
    if (text == "today")
        return localDayOf(nowMicros());
    Cursor c(text);
    const auto date = c.date();
    // Nothing may follow the date, so a full date and time is refused here.
    if (!date || !c.atEnd())
        return std::nullopt;
    return dayOf(*date);
}

} // namespace kelmora::server
