/*
 * Checks the value layer the client rests on: money in cents, JSON reading and writing, ISO dates,
 * error texts, captured console lines, and the listener and lifetime rules of StateObject. Most
 * cases are tables, where a slot ending in _data adds the rows and the slot of the same name
 * without that ending runs once per row, fetching the columns by name. The tests hold no shared
 * fields, but they do share the process time zone, which is set before the first test because the
 * rows for local dates depend on it.
 */
#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"
#include "core/state_object.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/product_provider.h"
#include "repositories/product_repository.h"

#include <QSignalSpy>
#include <QTest>

#include <ctime>
#include <limits>
#include <type_traits>

using namespace kelmora;

namespace {

// The login screen's rule for a failed login: a text holding "Exception:" is
// shown with every "Exception: " cut out, anything else is a generic sentence.
QString loginErrorText(const QString &errorText)
{
    // The test looks for the text without a trailing space, while the cut below takes the space
    // too. "TypeError: ..." holds no "Exception:" and so ends in the generic sentence.
    if (!errorText.contains(QStringLiteral("Exception:")))
        return QStringLiteral("An unexpected error occurred. Please try again.");
    // remove() edits in place, hence the copy of the const argument. It also cuts inside a longer
    // word: "FormatException: Unexpected character" becomes "FormatUnexpected character".
    return QString(errorText).remove(QStringLiteral("Exception: "));
}

} // namespace

class TestCoreValues : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs this slot once before all the others, so the zone is in place before a test
    // parses a date.
    void initTestCase()
    {
        // A local zone far from UTC, so a conversion between the two shows.
        qputenv("TZ", "America/New_York");
        // Makes the C library read TZ again; setting the variable alone need not change a zone it
        // has already loaded.
        tzset();
    }

    void money_data()
    {
        // The values streamed into a row must follow the column order, and their types must match
        // what QFETCH later asks for.
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("dollars");
        QTest::addColumn<QString>("rupees");
        QTest::newRow("grouped") << 1234.5 << "$1,234.50" << QString::fromUtf8("₹1,234.50");
        // Rupees group the last three digits and then pairs, so 123456 is 1,23,456, while dollars
        // group by threes throughout.
        QTest::newRow("indian grouping")
                << 123456.5 << "$123,456.50" << QString::fromUtf8("₹1,23,456.50");
        // The minus sign stands before the currency symbol, not between the symbol and the digits.
        QTest::newRow("negative") << -3.0 << "-$3.00" << QString::fromUtf8("-₹3.00");
        QTest::newRow("zero") << 0.0 << "$0.00" << QString::fromUtf8("₹0.00");
        QTest::newRow("whole number keeps decimals")
                << 5.0 << "$5.00" << QString::fromUtf8("₹5.00");
        QTest::newRow("millions") << 12345678.9 << "$12,345,678.90"
                                  << QString::fromUtf8("₹1,23,45,678.90");
        QTest::newRow("negative grouped")
                << -1234.5 << "-$1,234.50" << QString::fromUtf8("-₹1,234.50");
        // 0.125 is exact in binary, so this is a true tie: it goes up to 0.13, where rounding half
        // to even would give 0.12.
        QTest::newRow("rounds to cents") << 0.125 << "$0.13" << QString::fromUtf8("₹0.13");
        // The sign has to be decided after rounding. -0.001 rounds to zero cents, and a sign taken
        // from the raw amount would show "-$0.00".
        QTest::newRow("tiny negative is zero") << -0.001 << "$0.00" << QString::fromUtf8("₹0.00");
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, dollars);
        QFETCH(QString, rupees);
        QCOMPARE(money::dollars(amount), dollars);
        QCOMPARE(money::rupees(amount), rupees);
    }

    // An amount in whole cents, from a double or as typed.
    void cents_data()
    {
        // The amount is kept as text so that one row can feed both readCents and, where the text
        // reads as a double, toCents.
        QTest::addColumn<QString>("amount");
        QTest::addColumn<qint64>("cents");
        QTest::newRow("whole") << "12" << 1200ll;
        QTest::newRow("0.1 as the double holds it") << "0.1" << 10ll;
        QTest::newRow("half cent up") << "0.125" << 13ll;
        // The double nearest 1.005 lies slightly below it, so multiplying by 100 and rounding
        // would give 100. The expected 101 follows the decimal as written.
        QTest::newRow("half cent the double holds below") << "1.005" << 101ll;
        QTest::newRow("another") << "1.015" << 102ll;
        // This is 0.49999 of a cent. It keeps the handling of half cents from being so generous
        // that it lifts values truly below the half.
        QTest::newRow("just under a half cent") << "0.0049999" << 0ll;
        QTest::newRow("negative") << "-3" << -300ll;
        // Ties go away from zero on both sides, so -1.005 mirrors 1.005 and gives -101, not -100.
        QTest::newRow("negative half cent away from zero") << "-1.005" << -101ll;
        QTest::newRow("smallest negative half") << "-0.005" << -1ll;
        QTest::newRow("tiny") << "1e-9" << 0ll;
        QTest::newRow("exponent and spaces") << " +2.5e0 " << 250ll;
        QTest::newRow("largest held") << "9999999999999.99" << 999999999999999ll;
        QTest::newRow("at the limit") << "10000000000000" << money::kLimitCents;
        // Converting a double this large to a 64-bit integer is undefined in C++, so the limit has
        // to be applied before the conversion. The result is pinned to the limit with the sign
        // kept.
        QTest::newRow("beyond 64 bits") << "1e300" << money::kLimitCents;
        QTest::newRow("beyond 64 bits, negative") << "-1e300" << -money::kLimitCents;
        QTest::newRow("infinity") << "inf" << 0ll;
        QTest::newRow("not a number") << "nan" << 0ll;
        QTest::newRow("empty") << "" << 0ll;
        QTest::newRow("group separator") << "1,000" << 0ll;
    }
    void cents()
    {
        QFETCH(QString, amount);
        QFETCH(qint64, cents);
        QCOMPARE(money::readCents(amount), cents);
        bool ok = false;
        const double value = amount.toDouble(&ok);
        // Text that gives no double has nothing to hand to toCents, so the row ends with the
        // readCents check.
        if (!ok)
            return;
        // toCents sees only the double, yet must agree with the typed text: for 1.005 both give
        // 101.
        QCOMPARE(money::toCents(value), cents);
        // And back: the nearest double to the cents, which reads as the same cents.
        QCOMPARE(money::toCents(money::fromCents(cents)), cents);
    }

    // Line totals and sums must stay within plus or minus kLimitCents, even when the plain 64-bit
    // arithmetic would overflow.
    void centSums_data()
    {
        QTest::addColumn<qint64>("quantity");
        QTest::addColumn<qint64>("unitCents");
        QTest::addColumn<qint64>("lineCents");
        QTest::addColumn<qint64>("twiceCents"); // the line added to itself
        QTest::newRow("small") << 3ll << 250ll << 750ll << 1500ll;
        QTest::newRow("refund") << -2ll << 199ll << -398ll << -796ll;
        // One cent under the limit is still held exactly; adding it to itself passes the limit and
        // is pinned there.
        QTest::newRow("sum past the limit") << 1ll << money::kLimitCents - 1 << money::kLimitCents - 1
                                            << money::kLimitCents;
        // 1,000,000,000 times 10,000,000 is 10^16, which fits in 64 bits but lies past the limit,
        // so a check for overflow alone would miss it.
        QTest::newRow("product past the limit") << 1'000'000'000ll << 10'000'000ll << money::kLimitCents
                                                << money::kLimitCents;
        // Signed overflow is undefined, and a wrapped product here would be -2, a believable small
        // amount. The size must therefore be settled without relying on the 64-bit product.
        QTest::newRow("product beyond 64 bits") << std::numeric_limits<qint64>::max() << 2ll << money::kLimitCents
                                                << money::kLimitCents;
        QTest::newRow("negative beyond 64 bits") << std::numeric_limits<qint64>::min() << 3ll << -money::kLimitCents
                                                 << -money::kLimitCents;
    }
    void centSums()
    {
        QFETCH(qint64, quantity);
        QFETCH(qint64, unitCents);
        QFETCH(qint64, lineCents);
        QFETCH(qint64, twiceCents);
        QCOMPARE(money::lineCents(quantity, unitCents), lineCents);
        // Fed from the expected column, not from the call above, so addCents is checked against
        // known input.
        QCOMPARE(money::addCents(lineCents, lineCents), twiceCents);
    }

    void errorTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownAtLogin");
        QTest::newRow("generic") << AppException("Authentication failed").toString()
                                 << "Authentication failed";
        // FormatError's text begins with "FormatException: ", so the cut leaves "Format" joined to
        // the message.
        QTest::newRow("format error")
                << FormatError("Unexpected character").toString() << "FormatUnexpected character";
        QTest::newRow("client error")
                << HttpClientError("Connection refused").toString() << "ClientConnection refused";
        QTest::newRow("type error")
                << TypeError("type 'Null' is not a subtype of type 'int'").toString()
                << "An unexpected error occurred. Please try again.";
        // A plain standard exception contributes just its what() text, with no "Exception:" in it,
        // so the login rule hides it.
        QTest::newRow("plain std error") << errorText(std::runtime_error("bad_alloc"))
                                         << "An unexpected error occurred. Please try again.";
    }
    void errorTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shownAtLogin);
        QCOMPARE(loginErrorText(text), shownAtLogin);
    }

    void errorTextForms()
    {
        QCOMPARE(AppException("boom").toString(), QString("Exception: boom"));
        // what() is turned into a QString within the same expression because the temporary
        // exception, and the characters it owns, end with that expression.
        QCOMPARE(QString(AppException("boom").what()), QString("Exception: boom"));
        QCOMPARE(AppException("boom").message(), QString("boom"));
        // An exception_ptr hides the type of what it holds, yet the text must still carry the
        // prefix of the concrete class.
        QCOMPARE(errorText(std::make_exception_ptr(FormatError("x"))),
                 QString("FormatException: x"));
        QCOMPARE(errorText(std::make_exception_ptr(HttpClientError("Connection refused"))),
                 QString("ClientException: Connection refused"));
        QCOMPARE(errorText(std::make_exception_ptr(std::runtime_error("plain"))), QString("plain"));
        // A thrown int is no std::exception and has no text of its own, so a fixed fallback is
        // expected.
        QCOMPARE(errorText(std::make_exception_ptr(42)), QString("Unknown error"));
    }

    void typeErrorNamesTheFailingCheck()
    {
        const Json record = Json::parse(R"({"name": 5})");
        // Declared outside the try block because the handler compares it with the place the error
        // recorded.
        int checkLine = 0;
        try {
            // The expected place is the line right after this one. Keep the two statements
            // adjacent: a line put between them makes the location check fail.
            checkLine = __LINE__ + 1;
            json::requireString(record, "name");
            QFAIL("no TypeError");
        } catch (const TypeError &e) {
            QCOMPARE(e.toString(),
                     QString("TypeError: type 'int' is not a subtype of type 'String' of 'name'"));
            QCOMPARE(e.locationText(), QString("tst_core_values.cpp:%1").arg(checkLine));
        }
        try {
            // A missing key is reported like a null value, with 'Null' as the found type, not as a
            // separate kind of error.
            json::requireInteger(record, "missing");
            QFAIL("no TypeError");
        } catch (const TypeError &e) {
            QVERIFY(e.toString().contains("'Null'"));
        }
    }

    void numbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isInteger");
        QTest::addColumn<double>("asDouble");
        QTest::addColumn<QString>("written");
        // Whether a number is an integer depends on how it is written: 5 and 5.0 are equal as
        // doubles, but only the first can be read by requireInteger, and each is written back in
        // its own form.
        QTest::newRow("5") << "5" << true << 5.0 << "5";
        QTest::newRow("5.0") << "5.0" << false << 5.0 << "5.0";
        QTest::newRow("10.50") << "10.50" << false << 10.5 << "10.5";
        QTest::newRow("negative") << "-3" << true << -3.0 << "-3";
        QTest::newRow("exponent") << "1e2" << false << 100.0 << "100.0";
    }
    void numbers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isInteger);
        QFETCH(double, asDouble);
        QFETCH(QString, written);
        // The text is put in without quotes, so the parser sees a number and not a string.
        const Json record = json::parse(QStringLiteral(R"({"v": %1})").arg(text));
        // requireDouble takes integers too, so this holds for each row, while requireInteger below
        // refuses the fractional and exponent forms.
        QCOMPARE(json::requireDouble(record, "v"), asDouble);
        if (isInteger)
            QCOMPARE(double(json::requireInteger(record, "v")), asDouble);
        else
            QVERIFY_THROWS_EXCEPTION(TypeError, json::requireInteger(record, "v"));
        QCOMPARE(json::dump(record["v"]), written);
    }

    void jsonKeepsKeyOrder()
    {
        // The keys are deliberately out of alphabetical order, so a sorting map would change the
        // output. The 10.0 must also keep its decimal.
        const QString text = R"({"zeta":1,"alpha":10.0,"mid":{"b":null,"a":"x"}})";
        QCOMPARE(json::dump(json::parse(text)), text);
        QCOMPARE(json::displayText(json::parse(text)),
                 QString("{zeta: 1, alpha: 10.0, mid: {b: null, a: x}}"));
        // Parse failures surface as the project's own FormatError, for both the QString and the
        // QByteArray input, and empty input counts as a failure.
        QVERIFY_THROWS_EXCEPTION(FormatError, json::parse(QString("<html>")));
        QVERIFY_THROWS_EXCEPTION(FormatError, json::parse(QByteArray()));
    }

    // The text form of log lines: keys and strings bare, numbers as JSON
    // writes them, nested values inside out, in the value's key order.
    void displayTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("null") << "null" << "null";
        QTest::newRow("string bare") << "\"a \\\"quoted\\\" word\"" << "a \"quoted\" word";
        // The doubled backslashes leave the escapes for the JSON parser. The last two are a
        // surrogate pair that must join into one character.
        QTest::newRow("non-ASCII") << "{\"n\\u00e9\":\"caf\\u00e9 \\ud83d\\ude00\"}" << QString::fromUtf8("{né: café 😀}");
        QTest::newRow("numbers and booleans") << "[5, 5.0, -3, 1e2, 0.1, true, false]"
                                              << "[5, 5.0, -3, 100.0, 0.1, true, false]";
        // An empty string shows as nothing at all, so the line ends in "s: " with the space kept.
        QTest::newRow("empty") << "{\"o\":{},\"a\":[],\"s\":\"\"}" << "{o: {}, a: [], s: }";
        QTest::newRow("nested") << "[{\"b\":[1,{\"c\":null}]},[[]],\"x\"]" << "[{b: [1, {c: null}]}, [[]], x]";
    }
    void displayTexts()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(json::displayText(json::parse(text)), shown);
    }

    // Optional covers null and absent alike, but not a value of the wrong type, which still
    // throws.
    void optionalReaders()
    {
        const Json record = json::parse(
                QString(R"({"s": "x", "n": null, "d": "2025-06-30", "bad": "soon", "num": 1})"));
        QCOMPARE(json::optionalString(record, "s"), std::optional<QString>("x"));
        QCOMPARE(json::optionalString(record, "n"), std::nullopt);
        QCOMPARE(json::optionalString(record, "absent"), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(TypeError, json::optionalString(record, "num"));
        QVERIFY(json::optionalDateTime(record, "d").has_value());
        QVERIFY(!json::optionalDateTime(record, "n").has_value());
        // Text that is no date is a FormatError, while the number on the next line is a TypeError
        // because it is not text at all.
        QVERIFY_THROWS_EXCEPTION(FormatError, json::optionalDateTime(record, "bad"));
        QVERIFY_THROWS_EXCEPTION(TypeError, json::optionalDateTime(record, "num"));
        QVERIFY_THROWS_EXCEPTION(TypeError, json::requireObject(Json::array(), "products"));
    }

    // Output has three decimals, or six when there are microseconds to show. Text with Z or an
    // offset becomes UTC, and text with neither stays local.
    void dateRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<bool>("utc");
        QTest::newRow("utc") << "2025-06-30T10:20:30Z"
                             << "2025-06-30T10:20:30.000Z" << true;
        QTest::newRow("local micro") << "2025-06-30T10:20:30.123456"
                                     << "2025-06-30T10:20:30.123456" << false;
        // The offset is applied and then forgotten: 10:20:30 at +02:00 is held as 08:20:30 UTC.
        QTest::newRow("offset") << "2025-06-30T10:20:30+02:00"
                                << "2025-06-30T08:20:30.000Z" << true;
        QTest::newRow("date only") << "2025-06-30"
                                   << "2025-06-30T00:00:00.000" << false;
        QTest::newRow("utc micro") << "2025-06-30T10:20:30.123456Z"
                                   << "2025-06-30T10:20:30.123456Z" << true;
        QTest::newRow("utc millis") << "2025-06-30T10:20:30.120Z"
                                    << "2025-06-30T10:20:30.120Z" << true;
        // The millisecond part is 000 here, so choosing the short form by looking at milliseconds
        // alone would lose the last digit.
        QTest::newRow("micro only") << "2025-06-30T10:20:30.000001"
                                    << "2025-06-30T10:20:30.000001" << false;
        // Digits past the sixth are cut, not rounded; rounding would end in 457.
        QTest::newRow("nanoseconds cut") << "2025-06-30T10:20:30.123456789Z"
                                         << "2025-06-30T10:20:30.123456Z" << true;
        // A negative offset is added back: 22:00 plus 5:30 is 27:30, which carries into the next
        // day and here the next month.
        QTest::newRow("negative offset") << "2025-06-30T22:00:00-05:30"
                                         << "2025-07-01T03:30:00.000Z" << true;
        QTest::newRow("space separator") << "2025-06-30 10:20:30"
                                         << "2025-06-30T10:20:30.000" << false;
        // New York (set above) skips 02:00-03:00 that night: read as summer time.
        QTest::newRow("clock gap") << "2025-03-09T02:30:00"
                                   << "2025-03-09T03:30:00.000" << false;
        // 24:00:00 is accepted as midnight of the next day; badDates shows that one second more is
        // refused.
        QTest::newRow("end of day") << "2025-06-30T24:00:00Z"
                                    << "2025-07-01T00:00:00.000Z" << true;
    }
    void dateRoundTrip()
    {
        QFETCH(QString, text);
        QFETCH(QString, iso);
        QFETCH(bool, utc);
        const auto dt = DateTime::parseIso(text);
        QCOMPARE(dt.toIsoString(), iso);
        QCOMPARE(dt.isUtc(), utc);
    }
    void badDates()
    {
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso(""));
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso("yesterday"));
        // A day the month does not have must fail, not roll over into March.
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso("2025-02-30"));
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso("2025-06-30T24:00:01"));
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso("2025-06-30T10:00:00+25:00"));
    }
    void formatAsHeld_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QString>("minute");
        QTest::newRow("utc late") << "2025-06-30T23:45:00Z"
                                  << "2025-06-30"
                                  << "2025-06-30 23:45";
        // In New York this instant is 21:05 on 30 June, so a conversion to local time before
        // formatting would change the day as well as the hour.
        QTest::newRow("utc early") << "2025-07-01T01:05:00.5Z"
                                   << "2025-07-01"
                                   << "2025-07-01 01:05";
        // Fields are cut, not rounded; rounding up the last microsecond would move the text into
        // the next year.
        QTest::newRow("local") << "2025-12-31T23:59:59.999999"
                               << "2025-12-31"
                               << "2025-12-31 23:59";
    }
    void formatAsHeld()
    {
        QFETCH(QString, text);
        QFETCH(QString, day);
        QFETCH(QString, minute);
        const auto dt = DateTime::parseIso(text);
        QCOMPARE(dt.format("yyyy-MM-dd"), day);
        QCOMPARE(dt.format("yyyy-MM-dd HH:mm"), minute);
    }

    void sameInstantInAnyForm()
    {
        const auto utc = DateTime::parseIso("2025-06-30T10:00:00Z");
        // Equal because the offset form is also held as UTC: 12:00 minus two hours is 10:00.
        QCOMPARE(DateTime::parseIso("2025-06-30T12:00:00+02:00"), utc);
        const auto local = DateTime::parseIso("2025-06-30T06:00:00"); // New York, summer
        QVERIFY(!local.isUtc());
        QCOMPARE(local.microsecondsSinceEpoch(), utc.microsecondsSinceEpoch());
        QVERIFY(!(local == utc)); // one is UTC, the other local
        // One microsecond back from a full hour has to borrow through seconds, minutes and hours.
        QCOMPARE(utc.addMicroseconds(-1).toIsoString(), QString("2025-06-30T09:59:59.999999Z"));
        QVERIFY(utc.addMicroseconds(-1).isBefore(utc));
    }

    void consoleLinesAreCaptured()
    {
        // Captures nest: the outer one goes on receiving lines while the inner one lives, and
        // still receives them after the inner one ends.
        test::LogCapture outer;
        console::print("one");
        {
            test::LogCapture inner;
            console::print("Products fetched. Page: 1, Count: 2.");
            QCOMPARE(inner.lines(), QStringList{"Products fetched. Page: 1, Count: 2."});
            QCOMPARE(inner.matching("Products fetched.").size(), 1);
        }
        console::print("two");
        QCOMPARE(outer.lines(),
                 QStringList({"one", "Products fetched. Page: 1, Count: 2.", "two"}));
    }

    void stateObjectNotifiesUntilDisposed()
    {
        auto object = StateObject::create<StateObject>();
        // The spy counts the Qt signal, which notifyListeners raises once per round in addition to
        // calling the plain listeners.
        QSignalSpy changed(object.get(), &StateObject::changed);
        int first = 0;
        int second = 0;
        const int firstId = object->addListener([&] { ++first; });
        object->addListener([&] { ++second; });
        object->notifyListeners();
        QCOMPARE(first, 1);
        QCOMPARE(second, 1);
        QCOMPARE(changed.count(), 1);

        // Removal goes by the id addListener returned, so the other listener stays registered.
        object->removeListener(firstId);
        object->notifyListeners();
        QCOMPARE(first, 1);
        QCOMPARE(second, 2);

        // A listener may dispose the object: the rest are not called.
        object->addListener([&] { object->dispose(); });
        // Registered after the disposing listener, so it would run later in the same round. That
        // first stays at 1 shows the round stops at disposal.
        object->addListener([&] { ++first; });
        object->notifyListeners();
        QVERIFY(object->isDisposed());
        QCOMPARE(first, 1);
        // The disposing round raises no signal, so the count remains that of the two earlier
        // rounds.
        QCOMPARE(changed.count(), 2);

        // After disposal, notifying and adding listeners are quiet no-ops: neither throws, and the
        // counters stay put.
        object->notifyListeners();
        object->addListener([&] { ++first; });
        object->notifyListeners();
        QCOMPARE(first, 1);
        // Three, because this listener was registered before the disposing one and so still ran in
        // that round.
        QCOMPARE(second, 3);
        QCOMPARE(changed.count(), 2);
    }

    void keepAliveHoldsAReplacedObject()
    {
        auto object = StateObject::create<StateObject>();
        // A QPointer does not own the object and turns null when it is destroyed, which makes the
        // moment of deletion visible.
        QPointer<StateObject> watch = object.get();
        auto held = object->keepAlive();
        object.reset();
        // Runs deletions already queued with deleteLater, so the check below proves the object is
        // held and not merely waiting to be deleted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(watch);
        held.reset();
        // Deletion may need a turn of the event loop once the last holder is gone, so this polls
        // instead of checking once.
        QTRY_VERIFY(!watch);

        // An object that keepAlive() could not hold cannot be made.
        static_assert(!std::is_constructible_v<StateObject>);
        // Checked at compile time: making either provider constructible directly from these
        // arguments, bypassing StateObject::create, breaks the build.
        static_assert(!std::is_constructible_v<ProductProvider, std::shared_ptr<ProductRepository>>);
        static_assert(!std::is_constructible_v<AuthProvider, std::shared_ptr<PreferencesStore>, QString>);
    }
};

QTEST_GUILESS_MAIN(TestCoreValues)
#include "tst_core_values.moc"
