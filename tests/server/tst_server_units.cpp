// Small pure parts of kelmora-server: ISO date-times as the client writes
// them and as the server writes them, JSON text written without the JSON
// library, search folding and patterns, the login slow-down and the
// sessions kept in memory.
#include "auth/login_throttle.h"
#include "auth/session_cache.h"
#include "http/json_text.h"
#include "storage/migrate.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

#include <QtTest>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <random>
#include <set>
#include <thread>

using namespace kelmora::server;
namespace db = kelmora::server::db;

class ServerUnitsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls a slot ending in _data first and then runs its partner once for each row; the
    // pairing goes by name alone.
    void isoDateTimes_data();
    void isoDateTimes();
    void utcText_data();
    void utcText();
    void utcTextEveryDay();
    void jsonStrings_data();
    void jsonStrings();
    void jsonCents();
    void localDays_data();
    void localDays();
    void searchText();
    void loginThrottle_data();
    void loginThrottle();
    void parallelLoginAttemptsGetNoMoreTries();
    void sessionCache();
    void recordIdsInOrderOfMaking();
};

void ServerUnitsTest::isoDateTimes_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("canonical"); // empty: refused
    // Without a zone the text stays without one: it means local time, and the canonical form must
    // not gain a Z.
    QTest::newRow("client local") << "2025-06-30T00:00:00.000" << "2025-06-30T00:00:00.000";
    // Digits below the millisecond are kept, giving six places; otherwise the canonical form has
    // three, even when the input has none.
    QTest::newRow("client micros") << "2026-03-04T05:06:07.890123" << "2026-03-04T05:06:07.890123";
    QTest::newRow("utc") << "2025-06-30T10:20:30.400Z" << "2025-06-30T10:20:30.400Z";
    // Two hours come off 01:00, which moves the date back a day; the zone is then written as Z.
    QTest::newRow("offset to utc") << "2025-06-30T01:00:00+02:00" << "2025-06-29T23:00:00.000Z";
    // A bare date stands for its midnight in local time, so no Z is added.
    QTest::newRow("date only") << "2025-02-28" << "2025-02-28T00:00:00.000";
    // Seconds may be left out and are filled in as zero.
    QTest::newRow("leap day") << "2024-02-29T12:00Z" << "2024-02-29T12:00:00.000Z";
    QTest::newRow("no leap day") << "2025-02-29T12:00:00Z" << "";
    QTest::newRow("month 13") << "2025-13-01T00:00:00" << "";
    QTest::newRow("hour 24") << "2025-01-01T24:00:00" << "";
    QTest::newRow("empty") << "" << "";
    // The whole input has to be used up; a valid start is not enough.
    QTest::newRow("trailing text") << "2025-01-01T00:00:00Zx" << "";
    QTest::newRow("words") << "tomorrow" << "";
    QTest::newRow("leap century") << "2000-02-29T08:00:00Z" << "2000-02-29T08:00:00.000Z";
    // A century is a leap year just when 400 divides it: 2000 is, 1900 and 2100 are not.
    QTest::newRow("no leap century") << "1900-02-29T08:00:00Z" << "";
    QTest::newRow("no leap in 2100") << "2100-02-29" << "";
    QTest::newRow("31 April") << "2026-04-31T00:00:00" << "";
    QTest::newRow("day 0") << "2026-01-00" << "";
    QTest::newRow("offset back over the year end") << "2026-01-01T00:30:00+01:00" << "2025-12-31T23:30:00.000Z";
    // An offset of -01:00 adds an hour: 23:30 on 28 February becomes 00:30 on the 29th, which
    // exists in 2024.
    QTest::newRow("offset on into a leap day") << "2024-02-28T23:30:00-01:00" << "2024-02-29T00:30:00.000Z";
    QTest::newRow("last millisecond of a year") << "2025-12-31T23:59:59.999Z" << "2025-12-31T23:59:59.999Z";
    QTest::newRow("far future") << "9999-12-31T23:59:59.999Z" << "9999-12-31T23:59:59.999Z";
    QTest::newRow("far past") << "0001-01-01T00:00:00Z" << "0001-01-01T00:00:00.000Z";
    // A single digit after the point is tenths, so .5 becomes .500 and not .005.
    QTest::newRow("before the epoch") << "1969-12-31T23:59:59.5Z" << "1969-12-31T23:59:59.500Z";
    QTest::newRow("local far future") << "9999-12-31T12:00:00" << "9999-12-31T12:00:00.000";
}

void ServerUnitsTest::isoDateTimes()
{
    QFETCH(QString, input);
    QFETCH(QString, canonical);
    const auto parsed = parseIsoDateTime(input.toStdString());
    // An empty canonical text marks a row that must be refused; accepting it fails here as much as
    // refusing a good one.
    QCOMPARE(parsed.has_value(), !canonical.isEmpty());
    if (!parsed)
        return;
    QCOMPARE(QString::fromStdString(parsed->canonical), canonical);
    // The moment agrees with Qt's reading (local time without a zone).
    const QDateTime expected = QDateTime::fromString(input, Qt::ISODateWithMs);
    // Where Qt cannot read the input, the canonical text is the sole check. Qt counts in
    // milliseconds, so the microseconds are cut off first: .890123 is compared as 890. The
    // division rounds towards zero, which is exact for the row before 1970, where -500,000 becomes
    // -500.
    if (expected.isValid())
        QCOMPARE(parsed->epochMicros / 1000, expected.toMSecsSinceEpoch());
}

namespace {

// What the C library makes of a moment (the reference for formatUtc).
std::string libcUtc(EpochMicros moment)
{
    // Division rounds towards zero in C++, so a moment of -1 gives second 0 and microsecond -1.
    // The branch below turns that into second -1 and microsecond 999,999, which is 23:59:59.999999
    // on the last day of 1969.
    auto seconds = static_cast<std::time_t>(moment / 1'000'000);
    auto micros = static_cast<int>(moment % 1'000'000);
    if (micros < 0) {
        micros += 1'000'000;
        --seconds;
    }
    std::tm tm{};
    gmtime_r(&seconds, &tm);
    char text[64];
    // The same rule as in the canonical texts: six places when there is a part below the
    // millisecond, else three. tm_year counts from 1900 and tm_mon from 0, hence the additions.
    if (micros % 1000 != 0)
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, micros / 1000);
    return text;
}

std::string libraryDump(const http::Json &value)
{
    return value.dump(-1, ' ', false, http::Json::error_handler_t::replace);
}

} // namespace

void ServerUnitsTest::utcText_data()
{
    QTest::addColumn<qint64>("moment");
    QTest::addColumn<QString>("text");
    QTest::newRow("epoch") << qint64(0) << "1970-01-01T00:00:00.000Z";
    QTest::newRow("micros") << qint64(1'781'234'567'890'123) << "2026-06-12T03:22:47.890123Z";
    QTest::newRow("millis only") << qint64(1'781'234'567'890'000) << "2026-06-12T03:22:47.890Z";
    // One microsecond before 1970 must borrow from the day, the month and the year, where rounding
    // towards zero would give 1970 with a negative part.
    QTest::newRow("before the epoch") << qint64(-1) << "1969-12-31T23:59:59.999999Z";
    QTest::newRow("leap day") << qint64(951'782'400'000'000) << "2000-02-29T00:00:00.000Z";
    QTest::newRow("last of year 9999") << qint64(253'402'300'799'999'999) << "9999-12-31T23:59:59.999999Z";
    // One microsecond after the row above, the year needs a fifth digit; it must neither be cut
    // nor wrap.
    QTest::newRow("year 10000") << qint64(253'402'300'800'000'000) << "10000-01-01T00:00:00.000Z";
}

void ServerUnitsTest::utcText()
{
    QFETCH(qint64, moment);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(formatUtc(moment)), text);
}

// Day by day over five centuries, at a time of day that moves, against the
// C library.
void ServerUnitsTest::utcTextEveryDay()
{
    constexpr EpochMicros kDay = 86'400'000'000;
    // The 70 years before 1970 have 17 leap days: 70 times 365 plus 17 is 25,567.
    const EpochMicros from = -25'567 * kDay; // 1900-01-01
    // 183,000 days reach into January 2401, so the walk passes 1900, 2100, 2200 and 2300, which
    // have no leap day, and 2000 and 2400, which have one.
    for (EpochMicros day = 0; day < 183'000; ++day) {
        // The time of day moves on by about two hours and twelve minutes each day and wraps at
        // midnight. The odd 17 microseconds give most days six decimal places; each thousandth day
        // lands on a whole millisecond and tests the short form. The product stays near 1.4 times
        // 10 to the 15th, well within 64 bits.
        const EpochMicros moment = from + day * kDay + (day * 7'919'000'017) % kDay;
        const std::string expected = libcUtc(moment);
        // QFAIL runs just on a mismatch, so the message can name the moment, which a QCOMPARE in
        // the loop would not show.
        if (formatUtc(moment) != expected)
            QFAIL(qPrintable(QString("%1: %2, not %3").arg(moment).arg(QString::fromStdString(formatUtc(moment)),
                                                                         QString::fromStdString(expected))));
    }
}

void ServerUnitsTest::jsonStrings_data()
{
    // Bytes and not a QString, because a QString could not carry the invalid UTF-8 of the last row
    // unchanged.
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("plain") << QByteArray("Widget 12 steel");
    QTest::newRow("quote and backslash") << QByteArray("Tape \"heavy\" 50% \\ 2");
    QTest::newRow("control characters") << QByteArray("a\tb\nc\x01d\x7f");
    QTest::newRow("utf-8") << QByteArray("Äpfel grün ✓ 🍎");
    // FF and FE occur nowhere in valid UTF-8, and C3 opens a two-byte character that the end of
    // the text cuts off.
    QTest::newRow("invalid utf-8") << QByteArray("bad \xff\xfe end \xc3");
}

void ServerUnitsTest::jsonStrings()
{
    QFETCH(QByteArray, text);
    const std::string value = text.toStdString();
    // The text starts with a bracket to show that appendString adds to what is there; substr(1)
    // takes it off again before comparing.
    std::string out = "[";
    http::json_text::appendString(out, value);
    QCOMPARE(out.substr(1), libraryDump(http::Json(value)));
}

// Prices as the JSON library writes the amount of a whole number of cents
// (5.0, 0.05, 12.3): every amount up to 1,000.00 either way, random ones
// up to 100 billion, and the largest accepted.
void ServerUnitsTest::jsonCents()
{
    std::vector<money::Cents> amounts;
    // Counting through zero covers the amounts whose whole part is 0, such as -5 cents, where the
    // sign cannot come from the whole part.
    for (money::Cents c = -100'000; c <= 100'000; ++c)
        amounts.push_back(c);
    // The fixed seed makes the same amounts on each run, so a failure can be repeated.
    std::mt19937_64 random(20);
    constexpr money::Cents kWide = 10'000'000'000'000;
    // The remainder lies between 0 and twice kWide, and taking kWide off centres it on zero. The
    // cast comes before the subtraction: the generator's numbers are unsigned and would wrap
    // instead of going negative.
    for (int i = 0; i < 100'000; ++i)
        amounts.push_back(static_cast<money::Cents>(random() % (2 * kWide + 1)) - kWide);
    // The ends of the accepted range, and both sides of 100 billion, where the random amounts
    // stop. The explicit Cents gives the list one element type, which the loop needs.
    for (const money::Cents c : {money::kMaxCents, -money::kMaxCents, money::Cents(9'999'999'999'999),
                                 money::Cents(10'000'000'000'000), money::Cents(-10'000'000'000'000),
                                 money::Cents(123'456'789'012'345)})
        amounts.push_back(c);
    for (const money::Cents c : amounts) {
        std::string out;
        http::json_text::appendCents(out, c);
        // The reference takes the ordinary way, through money::fromCents and the library's own
        // number writer, so appendCents has to match it to the last character.
        const std::string expected = libraryDump(http::Json(money::fromCents(c)));
        if (out != expected)
            QFAIL(qPrintable(QString("%1 cents: %2, not %3").arg(c).arg(QString::fromStdString(out),
                                                                      QString::fromStdString(expected))));
    }
}

void ServerUnitsTest::localDays_data()
{
    QTest::addColumn<QByteArray>("zone"); // a POSIX TZ rule: no time zone files needed
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    const QByteArray utc = "UTC0";
    // Summer time runs from the last Sunday of March at 01:00 to the last Sunday of October at
    // 02:00, the POSIX default hour. In 2026 those are 29 March and 25 October, the two days
    // tested below.
    const QByteArray london = "GMT0BST,M3.5.0/1,M10.5.0";
    // POSIX counts offsets westwards, so -12 means twelve hours ahead of UTC. Summer time here
    // spans the new year: the day of 31 December starts at 11:00 UTC on the 30th.
    const QByteArray auckland = "NZST-12NZDT,M9.5.0,M4.1.0/3";
    QTest::newRow("leap day") << utc << "2024-02-29" << true;
    QTest::newRow("leap century") << utc << "2000-02-29" << true;
    QTest::newRow("common year") << utc << "2025-02-29" << false;
    QTest::newRow("no leap century") << utc << "1900-02-29" << false;
    QTest::newRow("day after a leap day") << utc << "2024-03-01" << true;
    QTest::newRow("year end") << utc << "2025-12-31" << true;
    QTest::newRow("month 13") << utc << "2025-13-01" << false;
    QTest::newRow("30 February") << utc << "2024-02-30" << false;
    QTest::newRow("far future") << utc << "9999-12-31" << true;
    QTest::newRow("far past") << utc << "0001-01-01" << true;
    // A valid date-time is still not a day; nothing may follow the date.
    QTest::newRow("with a time") << utc << "2025-01-01T00:00" << false;
    QTest::newRow("short year") << utc << "25-01-01" << false;
    // This day ends 23 hours after it starts and the one in October 25 hours after, so an end
    // reckoned as start plus 24 hours fails on both.
    QTest::newRow("23-hour day") << london << "2026-03-29" << true;
    QTest::newRow("25-hour day") << london << "2026-10-25" << true;
    QTest::newRow("summer year end, east") << auckland << "2025-12-31" << true;
    QTest::newRow("leap day, east") << auckland << "2028-02-29" << true;
}

void ServerUnitsTest::localDays()
{
    QFETCH(QByteArray, zone);
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const QByteArray previous = qgetenv("TZ");
    // qgetenv gives an empty array both for an unset variable and for an empty one. The flag keeps
    // them apart, so that restoring does not leave an empty TZ where there was none.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    qputenv("TZ", zone);
    // The C library may go on with the zone it has read before; tzset makes it read TZ again, here
    // and after the old value is put back.
    tzset();
    // A guard, because a failed QCOMPARE and the early return below both leave the function, and
    // the zone would otherwise carry over into later rows and tests.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", previous);
        else
            qunsetenv("TZ");
        tzset();
    });

    // Parsed after the zone is set, since the midnights it works out depend on it.
    const auto day = parseLocalDay(text.toStdString());
    QCOMPARE(day.has_value(), valid);
    if (!day)
        return;
    QCOMPARE(QString::fromStdString(day->text), text);
    // The day runs from its local midnight to the next one, as Qt reckons them.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    QCOMPARE(day->start / 1000, date.startOfDay().toMSecsSinceEpoch());
    // Qt is asked for the start of the following date, not for a number of hours, so the reference
    // follows the clock changes too.
    QCOMPARE(day->end / 1000, date.addDays(1).startOfDay().toMSecsSinceEpoch());
    // Every moment of it belongs to it, and the moment after to the next day.
    QCOMPARE(localDayOf(day->start).text, day->text);
    // The end is not part of the day: one microsecond earlier is its last moment.
    QCOMPARE(localDayOf(day->end - 1).text, day->text);
    const LocalDay next = localDayOf(day->end);
    // Neighbouring days meet without gap or overlap, so a moment falls in exactly one of them.
    QCOMPARE(next.start, day->end);
    QCOMPARE(QString::fromStdString(next.text), date.addDays(1).toString("yyyy-MM-dd"));
    QCOMPARE(QString::fromStdString(formatLocal(day->start)), text + "T00:00:00.000");
    QCOMPARE(QString::fromStdString(formatLocal(day->end - 1)), text + "T23:59:59.999999");
}

void ServerUnitsTest::searchText()
{
    // Folding lowers letters beyond ASCII as well, but keeps accents and leaves ß as one letter:
    // "Straße" does not become "strasse".
    QCOMPARE(QString::fromStdString(text::fold("ÄPFEL Été ÇA Straße")), QString("äpfel été ça straße"));
    // A byte that is not UTF-8 passes through unchanged, so folding neither fails on it nor
    // shortens the text.
    QCOMPARE(text::fold(std::string("bad \xff byte")), std::string("bad \xff byte"));
    QCOMPARE(text::containsPattern("50%_off\\"), std::string("%50\\%\\_off\\\\%"));
    QCOMPARE(text::trim("  a b \t"), std::string("a b"));
}

void ServerUnitsTest::loginThrottle_data()
{
    // One test body runs against both stores, so they have to give the same answers.
    QTest::addColumn<bool>("shared");
    QTest::newRow("in memory") << false;
    QTest::newRow("in the database") << true;
}

void ServerUnitsTest::loginThrottle()
{
    QFETCH(bool, shared);
    // Declared before the database, so it is destroyed after it: the file is closed before its
    // directory is removed.
    QTemporaryDir dir;
    std::unique_ptr<db::Database> database;
    if (shared) {
        database = db::openDatabase("sqlite:" + dir.filePath("throttle.db").toStdString());
        // The tables have to exist before a throttle uses the database.
        db::migrate(*database->connect(), database->kind());
    }
    // In the shared row both throttles made below use one database, so failures of the first are
    // there for the second. The second therefore uses another name and other addresses, or its
    // count would not start from nothing.
    auto make = [&](LoginThrottle::Limits limits) {
        return shared ? std::make_unique<LoginThrottle>(*database, limits) : std::make_unique<LoginThrottle>(limits);
    };
    auto throttlePtr = make({.userThreshold = 3, .addressThreshold = 5});
    LoginThrottle &throttle = *throttlePtr;
    for (int i = 0; i < 2; ++i)
        throttle.recordFailure("Bob", "10.0.0.1");
    QVERIFY(!throttle.lockedFor("bob", "10.0.0.1"));
    throttle.recordFailure("BOB", "10.0.0.2"); // the name counts whatever its case
    // Asked from an address with no failures, so the lock can come from the name alone; the three
    // failures came from two addresses.
    QVERIFY(throttle.lockedFor("bob", "10.0.0.9").has_value());
    // Two failures from this address are below its threshold of 5, and alice has none.
    QVERIFY(!throttle.lockedFor("alice", "10.0.0.1"));

    // Five failures from one address lock it for every name.
    for (int i = 0; i < 5; ++i)
        throttle.recordFailure("user" + std::to_string(i), "10.0.0.7");
    QVERIFY(throttle.lockedFor("carol", "10.0.0.7").has_value());
    QVERIFY(!throttle.lockedFor("carol", "10.0.0.8"));

    // Each failure past the threshold doubles the wait.
    auto doublingPtr = make({.userThreshold = 1, .addressThreshold = 100});
    LoginThrottle &doubling = *doublingPtr;
    long long previous = 0;
    for (int i = 0; i < 6; ++i) {
        doubling.recordFailure("eve", "10.0.1.1");
        const long long wait = doubling.lockedFor("eve", "10.0.1.2").value_or(0);
        // The wait is what remains when asked, and part of it may have run off since the failure;
        // the 1 allows for that.
        QVERIFY(wait >= previous * 2 - 1);
        previous = wait;
    }
    // Six failures with a threshold of 1 give waits of 1, 2, 4, 8, 16 and 32.
    QCOMPARE(previous, 32LL);
    doubling.recordSuccess("eve");
    QVERIFY(!doubling.lockedFor("eve", "10.0.1.2"));
}

void ServerUnitsTest::parallelLoginAttemptsGetNoMoreTries()
{
    LoginThrottle throttle({.userThreshold = 3, .addressThreshold = 100});
    // Three attempts in flight at once take every try the name has left.
    std::vector<LoginThrottle::Attempt> inFlight;
    for (int i = 0; i < 3; ++i) {
        // An attempt that is let through holds one of the name's tries until it reports an outcome
        // or is destroyed, so the vector keeps all three open. The addresses differ so that the
        // name alone is under test.
        inFlight.push_back(throttle.reserve("bob", "10.0.0." + std::to_string(i)));
        QVERIFY(!inFlight.back().refusedFor());
    }
    // Refused although no failure has been recorded yet: open attempts count against the threshold
    // as failures do. Otherwise many guesses sent at once would all pass before the first one
    // failed.
    QVERIFY(throttle.reserve("bob", "10.0.0.9").refusedFor().has_value());
    QVERIFY(!throttle.reserve("alice", "10.0.0.9").refusedFor()); // another name is free
    // One ends without an outcome (a database failure): its place is free again.
    inFlight.pop_back();
    auto again = throttle.reserve("bob", "10.0.0.9");
    QVERIFY(!again.refusedFor());
    // This failure and the two still open make three. Had the dropped attempt counted as well, the
    // reserve above would have been refused.
    again.failed();
    for (auto &attempt : inFlight)
        attempt.failed();
    // Three failures: locked, as after three serial ones.
    QVERIFY(throttle.lockedFor("bob", "10.0.0.1").has_value());
    // value_or(0) turns a missing refusal into a failed check; a refused attempt must name a wait
    // of at least 1.
    QVERIFY(throttle.reserve("bob", "10.0.0.1").refusedFor().value_or(0) >= 1);

    // A success gives the name its tries back.
    LoginThrottle fresh({.userThreshold = 2, .addressThreshold = 100});
    fresh.reserve("carol", "10.0.1.1").failed();
    // Two failures in all would reach the threshold of 2, but the success between them starts the
    // count again, so one stands at the end.
    fresh.reserve("carol", "10.0.1.1").succeeded();
    fresh.reserve("carol", "10.0.1.1").failed();
    QVERIFY(!fresh.lockedFor("carol", "10.0.1.1"));
}

void ServerUnitsTest::sessionCache()
{
    // Times are handed in as microseconds and not read from a clock, so the limits can be tested
    // to the microsecond and without waiting.
    constexpr std::int64_t now = 1'700'000'000'000'000;
    constexpr std::int64_t second = 1'000'000;
    SessionCache cache;
    // The last two values are when the session expires and when the entry was read; find checks
    // the moment it is given against both.
    cache.remember("a", {"user-a", "org-a", now + 3600 * second, now});
    cache.remember("b", {"user-b", "org-b", now + 2 * second, now});
    QCOMPARE(cache.find("a", now + second)->organizationId, std::string("org-a"));
    QVERIFY(!cache.find("unknown", now));
    // Never at or after the session's expiry.
    QVERIFY(cache.find("b", now + 2 * second - 1));
    QVERIFY(!cache.find("b", now + 2 * second));
    // This moment lies before the expiry, so the entry would be found if the lookup above had
    // merely refused it and not removed it.
    QVERIFY(!cache.find("b", now + second)); // and gone once found expired
    // Read again from the database after a while, even when still valid.
    QVERIFY(!cache.find("a", now + SessionCache::kRecheckMicros));
    // A clock set back does not keep an entry for longer.
    cache.remember("a", {"user-a", "org-a", now + 3600 * second, now});
    QVERIFY(!cache.find("a", now - second));

    // Bounded: stale entries go first, then everything.
    for (std::size_t i = 0; i < SessionCache::kMaxEntries; ++i)
        cache.remember("old" + std::to_string(i), {"u", "o", now + 3600 * second, now});
    // Read one recheck interval later, when the old entries are due for a new reading. Adding to
    // the full cache drops them all and leaves this one.
    cache.remember("new", {"u", "o", now + 3600 * second, now + SessionCache::kRecheckMicros});
    QCOMPARE(cache.size(), std::size_t(1));
    // Starts at 1 because "new" already takes one place; the cache ends exactly full, with nothing
    // stale to drop.
    for (std::size_t i = 1; i < SessionCache::kMaxEntries; ++i)
        cache.remember("fresh" + std::to_string(i), {"u", "o", now + 3600 * second, now + SessionCache::kRecheckMicros});
    QCOMPARE(cache.size(), SessionCache::kMaxEntries);
    cache.remember("one more", {"u", "o", now + 3600 * second, now + SessionCache::kRecheckMicros});
    QVERIFY(cache.size() <= SessionCache::kMaxEntries);
    // Whatever is dropped to make room, the entry just added must survive.
    QVERIFY(cache.find("one more", now + SessionCache::kRecheckMicros));
}

// Ids are 24 lower-case hex digits, all different, and those made a few
// milliseconds apart sort in the order they were made (so that a table's
// new rows go to the end of its indexes on ids).
void ServerUnitsTest::recordIdsInOrderOfMaking()
{
    std::set<std::string> seen;
    std::string previous;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = newRecordId();
        QCOMPARE(id.size(), std::size_t(24));
        QVERIFY2(id.find_first_not_of("0123456789abcdef") == std::string::npos, id.c_str());
        // insert reports false for an id already in the set, so a repeat fails and is shown.
        QVERIFY2(seen.insert(id).second, id.c_str());
        // Ids made within the same millisecond need not sort, so one in a hundred is compared. The
        // first compares with an empty string, which sorts before any id.
        if (i % 100 == 0) {
            QVERIFY2(previous < id, (previous + " then " + id).c_str());
            previous = id;
            // The pause follows the id just kept, so the next one compared is made at least 2
            // milliseconds later.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
}

// Makes a QCoreApplication and not a GUI one, so the tests run without a display.
QTEST_GUILESS_MAIN(ServerUnitsTest)
#include "tst_server_units.moc"
