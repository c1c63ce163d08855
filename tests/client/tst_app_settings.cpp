#include "core/app_settings.h"

#include <QTest>

using namespace kelmora;

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    void validate_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("normalised"); // empty: refused

        QTest::newRow("default") << "http://127.0.0.1:8080/api/v1" << "http://127.0.0.1:8080/api/v1";
        QTest::newRow("trailing slash dropped") << "https://pos.example.com/api/v1/"
                                                << "https://pos.example.com/api/v1";
        QTest::newRow("localhost") << "http://localhost:9000/api/v1" << "http://localhost:9000/api/v1";
        QTest::newRow("other loopback") << "http://127.8.9.1/api/v1" << "http://127.8.9.1/api/v1";
        QTest::newRow("ipv6 loopback") << "http://[::1]:8080/api/v1" << "http://[::1]:8080/api/v1";
        QTest::newRow("http to a network host") << "http://pos.example.com/api/v1" << "";
        QTest::newRow("http to a LAN address") << "http://192.168.1.20:8080/api/v1" << "";
        QTest::newRow("look-alike host") << "http://127.0.0.1.evil.example/api/v1" << "";
        QTest::newRow("other scheme") << "ftp://127.0.0.1/api/v1" << "";
        QTest::newRow("relative") << "/api/v1" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("query") << "https://pos.example.com/api/v1?x=1" << "";
        QTest::newRow("credentials") << "https://me:pw@pos.example.com/api/v1" << "";
        QTest::newRow("garbage") << "https://exa mple.com/api" << "";
    }
    void validate()
    {
        QFETCH(QString, url);
        QFETCH(QString, normalised);
        QString error;
        QCOMPARE(AppSettings::validateApiBaseUrl(url, &error), normalised);
        QCOMPARE(error.isEmpty(), !normalised.isEmpty());
        if (!normalised.isEmpty())
            return;
        QVERIFY(error.startsWith("Invalid API base URL"));
    }

    void optionBeatsEnvironmentBeatsDefault()
    {
        QString error;
        qunsetenv("KELMORA_API_BASE_URL");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("http://127.0.0.1:8080/api/v1"));

        qputenv("KELMORA_API_BASE_URL", "https://env.example.com/api/v1");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("https://env.example.com/api/v1"));

        QVERIFY(AppSettings::configure({"app", "--api-base-url", "https://cli.example.com/api/v1/"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("https://cli.example.com/api/v1"));
        QVERIFY(AppSettings::configure({"app", "--api-base-url=http://localhost:1/api/v1"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("http://localhost:1/api/v1"));

        QVERIFY(!AppSettings::configure({"app", "--api-base-url"}, &error));
        QVERIFY(!AppSettings::configure({"app", "--api-base-url", "http://10.0.0.1/api/v1"}, &error));
        QVERIFY(error.contains("https"));
        qunsetenv("KELMORA_API_BASE_URL");
    }

    void scanGap()
    {
        QString error;
        qunsetenv("KELMORA_SCAN_GAP_MS");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::scanGapMs(), 30);
        qputenv("KELMORA_SCAN_GAP_MS", "45");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::scanGapMs(), 45);
        QVERIFY(AppSettings::configure({"app", "--scan-gap-ms", "12"}, &error));
        QCOMPARE(AppSettings::scanGapMs(), 12);
        // Slower than 75 ms would take a fast typist for a scanner.
        for (const char *refused : {"0", "76", "x", "", "-5"}) {
            QVERIFY(!AppSettings::configure({"app", QString("--scan-gap-ms=") + refused}, &error));
            QVERIFY(error.startsWith("Invalid scan gap"));
            QCOMPARE(AppSettings::scanGapMs(), 12);
        }
        QVERIFY(!AppSettings::configure({"app", "--scan-gap-ms"}, &error));
        qunsetenv("KELMORA_SCAN_GAP_MS");
        QVERIFY(AppSettings::configure({"app"}, &error));
        QCOMPARE(AppSettings::scanGapMs(), 30);
    }
};

QTEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
