#include "core/date_time.h"
#include "core/errors.h"
#include "core/json.h"
#include "core/money.h"

#include <QTest>

using namespace kelmora;

class TestCoreValues : public QObject
{
    Q_OBJECT
private slots:
    void money_data()
    {
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("dollars");
        QTest::addColumn<QString>("rupees");
        QTest::newRow("grouped") << 1234.5 << "$1,234.50" << QString::fromUtf8("₹1,234.50");
        QTest::newRow("indian grouping") << 123456.5 << "$123,456.50" << QString::fromUtf8("₹1,23,456.50");
        QTest::newRow("negative") << -3.0 << "-$3.00" << QString::fromUtf8("-₹3.00");
        QTest::newRow("zero") << 0.0 << "$0.00" << QString::fromUtf8("₹0.00");
        QTest::newRow("whole number keeps decimals") << 5.0 << "$5.00" << QString::fromUtf8("₹5.00");
    }
    void money()
    {
        QFETCH(double, amount);
        QFETCH(QString, dollars);
        QFETCH(QString, rupees);
        QCOMPARE(money::dollars(amount), dollars);
        QCOMPARE(money::rupees(amount), rupees);
    }

    void errorTexts()
    {
        QCOMPARE(AppException("boom").toString(), QString("Exception: boom"));
        QVERIFY(FormatError("x").toString().contains("Exception: "));
        QVERIFY(!TypeError("x").toString().contains("Exception:"));
        QVERIFY(HttpClientError("Connection refused").toString().contains("Exception: "));
    }

    void integerOnly()
    {
        const Json five = Json::parse(R"({"a": 5, "b": 5.0})");
        QCOMPARE(json::requireInteger(five, "a"), 5);
        QVERIFY_THROWS_EXCEPTION(TypeError, json::requireInteger(five, "b"));
        QCOMPARE(json::requireDouble(five, "a"), 5.0);
        QCOMPARE(json::dump(Json(10.0)), QString("10.0"));
    }

    void dateRoundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("iso");
        QTest::addColumn<bool>("utc");
        QTest::newRow("utc") << "2025-06-30T10:20:30Z" << "2025-06-30T10:20:30.000Z" << true;
        QTest::newRow("local micro") << "2025-06-30T10:20:30.123456" << "2025-06-30T10:20:30.123456" << false;
        QTest::newRow("offset") << "2025-06-30T10:20:30+02:00" << "2025-06-30T08:20:30.000Z" << true;
        QTest::newRow("date only") << "2025-06-30" << "2025-06-30T00:00:00.000" << false;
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
        QVERIFY_THROWS_EXCEPTION(FormatError, DateTime::parseIso("2025-02-30"));
    }
    void formatAsHeld()
    {
        QCOMPARE(DateTime::parseIso("2025-06-30T23:45:00Z").format("yyyy-MM-dd HH:mm"),
                 QString("2025-06-30 23:45"));
    }
};

QTEST_GUILESS_MAIN(TestCoreValues)
#include "tst_core_values.moc"
