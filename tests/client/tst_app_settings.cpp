/*
 * Checks how the application's settings are chosen from the command line, the environment and the
 * defaults, in that order of precedence. Tests call AppSettings::configure with an argument list
 * whose first entry is the program name, then read the setting back or compare the error text.
 * Both the settings and the environment belong to the whole process, so a test unsets the
 * variables it depends on before it starts and removes those it has set. A refused value makes
 * configure return false with a message instead of falling back to a weaker source.
 */
#include "core/app_settings.h"

#include <QTest>

using namespace kelmora;

class TestAppSettings : public QObject
{
    Q_OBJECT

private slots:
    // Plain http is accepted for loopback hosts alone; other hosts need https. An accepted URL
    // comes back normalised, a refused one as an empty string.
    void validate_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("normalised"); // empty: refused

        QTest::newRow("default") << "http://127.0.0.1:8080/api/v1" << "http://127.0.0.1:8080/api/v1";
        // Paths such as /auth are appended to the base with their own slash, so a slash at the end
        // would be doubled.
        QTest::newRow("trailing slash dropped") << "https://pos.example.com/api/v1/"
                                                << "https://pos.example.com/api/v1";
        QTest::newRow("localhost") << "http://localhost:9000/api/v1" << "http://localhost:9000/api/v1";
        QTest::newRow("other loopback") << "http://127.8.9.1/api/v1" << "http://127.8.9.1/api/v1";
        QTest::newRow("ipv6 loopback") << "http://[::1]:8080/api/v1" << "http://[::1]:8080/api/v1";
        QTest::newRow("http to a network host") << "http://pos.example.com/api/v1" << "";
        // A private address is still reached over a network, so it gets no exception from https.
        QTest::newRow("http to a LAN address") << "http://192.168.1.20:8080/api/v1" << "";
        // Starts with the text of a loopback address but is an ordinary host name, so a check by
        // prefix would let it through.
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
        // Error text and result exclude each other: an accepted URL leaves the error empty, a
        // refused one has to set it.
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

        // The variable is still set to env.example.com here, so this shows the option winning. The
        // slash is dropped, so the option's value is normalised as well.
        QVERIFY(AppSettings::configure({"app", "--api-base-url", "https://cli.example.com/api/v1/"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("https://cli.example.com/api/v1"));
        // The form with "=" has to work like the one with a separate value.
        QVERIFY(AppSettings::configure({"app", "--api-base-url=http://localhost:1/api/v1"}, &error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("http://localhost:1/api/v1"));

        // The environment still holds a good URL, yet an option without its value is an error and
        // not a reason to use the variable.
        QVERIFY(!AppSettings::configure({"app", "--api-base-url"}, &error));
        QVERIFY(!AppSettings::configure({"app", "--api-base-url", "http://10.0.0.1/api/v1"}, &error));
        QVERIFY(error.contains("https"));
        qunsetenv("KELMORA_API_BASE_URL");
    }

    // Qt's own options (single or double dash) are the application object's:
    // they are passed over, and the app's options are read around them.
    void qtOptionsArePassedOver()
    {
        QString error;
        qunsetenv("KELMORA_API_BASE_URL");
        // "offscreen" and "Till 2" are values of Qt options and -reverse takes none. None of them
        // may be mistaken for an option of the app or swallow the one in between.
        QVERIFY2(AppSettings::configure({"app", "-platform", "offscreen", "--api-base-url", "https://a.example.com/api/v1",
                                         "-style=Material", "--qwindowtitle", "Till 2", "-reverse"},
                                        &error),
                 qPrintable(error));
        QCOMPARE(AppSettings::apiBaseUrl(), QString("https://a.example.com/api/v1"));
        // A Qt option with an "h" in it asks for no help.
        QVERIFY(!AppSettings::asksForHelp({"app", "-platformpluginpath", "/opt/qt"}));
    }

    // The option's value is missing because the list ends there; rows differ in what comes before
    // it.
    void missingValue_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        QTest::newRow("alone") << QStringList{"app", "--api-base-url"} << "Missing value for --api-base-url.";
        QTest::newRow("after an unknown option")
            << QStringList{"app", "-platform", "offscreen", "--receipt-width"} << "Missing value for --receipt-width.";
        // The earlier, complete use does not make up for the later one. The wording of the message
        // differs in this case.
        QTest::newRow("given once, then missing")
            << QStringList{"app", "--scan-gap-ms", "20", "--scan-gap-ms"} << "Missing value after '--scan-gap-ms'.";
    }
    void missingValue()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QString error;
        QVERIFY(!AppSettings::configure(arguments, &error));
        QCOMPARE(error, message);
    }

    void help()
    {
        QVERIFY(AppSettings::asksForHelp({"app", "--help"}));
        QVERIFY(AppSettings::asksForHelp({"app", "-h"}));
        // Help is found behind other options and their values, even though "x" would not pass as a
        // base URL: asking for help does not validate.
        QVERIFY(AppSettings::asksForHelp({"app", "--api-base-url", "x", "-platform", "xcb", "--help"}));
        QVERIFY(!AppSettings::asksForHelp({"app"}));
        QVERIFY(!AppSettings::asksForHelp({"app", "--receipt-heading", "--help"})); // the heading's value
        const QString help = AppSettings::helpText();
        // Options, variables and a few defaults that the help must name. Looking for fragments
        // leaves the layout and the rest of the wording free to change.
        const QStringList expected{"--api-base-url <URL>", "KELMORA_API_BASE_URL", "http://127.0.0.1:8080/api/v1",
                                   "--request-timeout <SECONDS>", "KELMORA_REQUEST_TIMEOUT", "--receipt-printer <URL>",
                                   "KELMORA_RECEIPT_PRINTER", "--receipt-width <58|80>", "KELMORA_RECEIPT_WIDTH",
                                   "--receipt-heading <TEXT>", "KELMORA_RECEIPT_HEADING", "\"Kelmora POS\"",
                                   "--scan-gap-ms <N>", "KELMORA_SCAN_GAP_MS", "-h, --help"};
        for (const QString &text : expected)
            QVERIFY2(help.contains(text), qPrintable(text + " not in:\n" + help));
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
        // The variable still says 45, so 12 can come from the option alone.
        QVERIFY(AppSettings::configure({"app", "--scan-gap-ms", "12"}, &error));
        QCOMPARE(AppSettings::scanGapMs(), 12);
        // Slower than 75 ms would take a fast typist for a scanner.
        for (const char *refused : {"0", "76", "x", "", "-5"}) {
            // Built with "=" so that the empty text arrives as an empty value and not as a missing
            // one, which is tried separately below.
            QVERIFY(!AppSettings::configure({"app", QString("--scan-gap-ms=") + refused}, &error));
            QVERIFY(error.startsWith("Invalid scan gap"));
            // A refused value leaves the setting as the last good call made it: 12, not the
            // default 30 or the variable's 45.
            QCOMPARE(AppSettings::scanGapMs(), 12);
        }
        QVERIFY(!AppSettings::configure({"app", "--scan-gap-ms"}, &error));
        qunsetenv("KELMORA_SCAN_GAP_MS");
        QVERIFY(AppSettings::configure({"app"}, &error));
        // Each successful configure starts from the sources again, so the 12 from before does not
        // stick once option and variable are gone.
        QCOMPARE(AppSettings::scanGapMs(), 30);
    }

    // Whole seconds above zero are accepted, up to a limit that 3601 exceeds.
    void requestTimeout_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<int>("expected"); // 0: refused
        QTest::newRow("default") << QStringList{"app"} << QByteArray() << 30;
        QTest::newRow("environment") << QStringList{"app"} << QByteArray("12") << 12;
        QTest::newRow("option beats environment")
            << QStringList{"app", "--request-timeout", "5"} << QByteArray("12") << 5;
        QTest::newRow("option with =") << QStringList{"app", "--request-timeout=7"} << QByteArray() << 7;
        QTest::newRow("zero") << QStringList{"app", "--request-timeout", "0"} << QByteArray() << 0;
        QTest::newRow("negative") << QStringList{"app", "--request-timeout=-3"} << QByteArray() << 0;
        QTest::newRow("fraction") << QStringList{"app", "--request-timeout", "2.5"} << QByteArray() << 0;
        // A bad variable is refused like a bad option; the default of 30 does not quietly take its
        // place.
        QTest::newRow("text in environment") << QStringList{"app"} << QByteArray("soon") << 0;
        QTest::newRow("too long") << QStringList{"app", "--request-timeout", "3601"} << QByteArray() << 0;
        QTest::newRow("no value") << QStringList{"app", "--request-timeout"} << QByteArray() << 0;
    }

    void requestTimeout()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(int, expected);
        // The same call reads the base URL too, so a leftover variable could make it fail for a
        // reason unrelated to the time-out.
        qunsetenv("KELMORA_API_BASE_URL");
        // An empty column stands for a variable that is not set, which is not the same as one set
        // to an empty text.
        if (environment.isEmpty())
            qunsetenv("KELMORA_REQUEST_TIMEOUT");
        else
            qputenv("KELMORA_REQUEST_TIMEOUT", environment);
        // A value that no row expects. In the default row it shows that configure sets 30 itself
        // and does not just leave the old setting alone.
        AppSettings::setRequestTimeoutSeconds(99);
        QString error;
        const bool ok = AppSettings::configure(arguments, &error);
        // Removed before the checks, as a failing one returns from the function and would leave
        // the variable to later tests.
        qunsetenv("KELMORA_REQUEST_TIMEOUT");
        QCOMPARE(ok, expected > 0);
        // A refusal has one of two messages: a missing value names the option, a bad value starts
        // with "Invalid request time-out".
        if (ok)
            QCOMPARE(AppSettings::requestTimeoutSeconds(), expected);
        else
            QVERIFY2(error.contains("--request-timeout") || error.startsWith("Invalid request time-out"),
                     qPrintable(error));
    }
};

QTEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
