/*
 * Takes AuthProvider through login, restoring a stored session and logout, with a scripted server
 * for the back end and the fixture's store for the saved record. Login posts the credentials,
 * fills the session in memory, saves it as one JSON record under "userData" and tells the
 * listeners; loadAuthData reads that record back in a later run, and logout clears the memory and
 * then the store. Tests follow this through listener counts, the stored text and the captured log.
 * Comparing the log as a whole list makes an unexpected extra line fail too.
 */
#include "coro_test.h"
#include "log_capture.h"
#include "scripted_http_server.h"
#include "session_fixture.h"

#include "core/errors.h"

#include <QTcpServer>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

// Lets a row of loadAuthData_data hold either a stored text or no record at all.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Unusual texts, so that a search through the log finds them if they leaked and not by chance.
const char *const password = "pa55word-xyz";
const char *const token = "tok-7f3a9c";

// A failing QVERIFY2 returns from this helper and not from the calling test, which runs on but is
// still marked as failed.
void verifyNoSecretsLogged(const LogCapture &log)
{
    for (const QString &line : log.lines()) {
        QVERIFY2(!line.contains(QLatin1String(password)), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String(token)), qPrintable(line));
    }
}

} // namespace

class TestAuthProvider : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_server;
    QString apiBase() const { return m_server.baseUrl() + "/api/v1"; }

private slots:
    void init() { m_server.clear(); }

    void loginStoresTheSession()
    {
        SessionFixture session(apiBase());
        auto &auth = *session.auth;
        QCOMPARE(auth.authUrl(), apiBase() + "/auth");
        int notifications = 0;
        // Added before the login, so the count of 1 means that a login notifies once and not for
        // each field it sets.
        auth.addListener([&] { ++notifications; });
        m_server.reply("POST", "/api/v1/auth/login",
                       Response::json(200, QByteArray(R"({"token":"TOKEN","userId":"u-1","organizationId":"o-9","expiresIn":3600})")
                                               .replace("TOKEN", token)));

        LogCapture log;
        // The expiry is worked out from the clock during the login, so its exact value is unknown
        // here. Taking the time before and after gives the two bounds that it must lie between.
        const DateTime before = DateTime::nowLocal();
        const auto outcome = await(auth.login("alice", password));
        const DateTime after = DateTime::nowLocal();

        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        QCOMPARE(*outcome.value, true);
        QCOMPARE(notifications, 1);
        QVERIFY(auth.isAuth());
        QCOMPARE(auth.token(), std::optional<QString>(token));
        QCOMPARE(auth.userId(), std::optional<QString>("u-1"));
        QCOMPARE(auth.organizationId(), std::optional<QString>("o-9"));
        // Written as "not before" and "not after" so that equality passes, which happens when the
        // clock has not moved on between two readings.
        QVERIFY(!auth.expiryDate()->isBefore(before.addSecs(3600)));
        QVERIFY(!auth.expiryDate()->isAfter(after.addSecs(3600)));
        QVERIFY(!auth.expiryDate()->isUtc());

        // The request: the two texts as typed, in order, and no token.
        const RecordedRequest sent = m_server.requests().value(0);
        QCOMPARE(sent.path, QString("/api/v1/auth/login"));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        // The login is sent before there is a token.
        QVERIFY(!sent.hasHeader("Authorization"));
        QCOMPARE(sent.body, QByteArray(R"({"username":"alice","password":"PASSWORD"})").replace("PASSWORD", password));

        // The stored record, keys in order, local expiry without a zone.
        const QString expiry = auth.expiryDate()->toIsoString();
        // The missing "Z" marks the time as local; it is read back as local time in the same way.
        QVERIFY(!expiry.endsWith('Z'));
        // Compared as text, so a change in key order or date format shows up here. Records written
        // by earlier runs have to stay readable.
        QCOMPARE(session.store->value("userData"),
                 std::optional<QString>(QString(R"({"token":"%1","userId":"u-1","organizationId":"o-9","expiryDate":"%2"})")
                                            .arg(token, expiry)));
        QCOMPARE(log.lines(), QStringList({"Login successful for Organization: o-9, User: u-1"}));
        verifyNoSecretsLogged(log);

        // The record restores the same session in a new run.
        auto restored = StateObject::create<AuthProvider>(session.store, apiBase());
        // A second provider on the same store stands for the next start of the app.
        QCOMPARE(await(restored->loadAuthData()).value, std::optional<bool>(true));
        QCOMPARE(restored->token(), auth.token());
        // The expiry survives the way through text without losing precision; otherwise the two
        // times would differ slightly.
        QCOMPARE(*restored->expiryDate(), *auth.expiryDate());
    }

    void loginWithoutTokenSucceedsButIsNotAuthenticated()
    {
        SessionFixture session(apiBase());
        // The answer has a null token and no organizationId at all, to compare how the two are
        // treated.
        m_server.reply("POST", "/api/v1/auth/login",
                       Response::json(200, R"({"token":null,"userId":"u-1","expiresIn":60})"));
        LogCapture log;
        // The result says that the back end accepted the login, not that there is a session;
        // callers have to ask isAuth for that.
        QCOMPARE(await(session.auth->login("alice", password)).value, std::optional<bool>(true));
        QVERIFY(!session.auth->isAuth());
        QVERIFY(!session.auth->organizationId());
        // The missing organizationId is stored as an explicit null, like the token. The check
        // stops before the expiry, which varies from run to run.
        QVERIFY(session.store->value("userData")->startsWith(R"({"token":null,"userId":"u-1","organizationId":null,)"));
        QCOMPARE(log.lines(), QStringList({"Login successful for Organization: null, User: u-1"}));

        // That record is refused at the next start.
        auto next = StateObject::create<AuthProvider>(session.store, apiBase());
        // Loading is stricter than login: a null token is a type error there, so the provider
        // stays without a session.
        const auto restored = await(next->loadAuthData());
        QVERIFY(restored.errorText().startsWith("TypeError: "));
        QVERIFY(!next->isAuth());
    }

    // Covers refusals by the back end, answers of the wrong shape and a server that cannot be
    // reached.
    void loginFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error"); // exact, or a prefix ending in ": "
        // A refusal clears the session twice (the refusal, then the catch),
        // any other failure once.
        QTest::addColumn<int>("notifications");

        const QByteArray json = "application/json";
        QTest::newRow("401 with message") << 401 << json << QByteArray(R"({"message":"Invalid username or password"})")
                                          << "Exception: Invalid username or password" << 2;
        QTest::newRow("403 without message") << 403 << json << QByteArray(R"({"error":"nope"})")
                                             << "Exception: Authentication failed" << 2;
        // A null message is treated like a missing one and gives the general text.
        QTest::newRow("401 null message") << 401 << json << QByteArray(R"({"message":null})")
                                          << "Exception: Authentication failed" << 2;
        // The body cannot be decoded, so the decoder's error comes out instead of one about the
        // status, and the session is cleared once.
        QTest::newRow("500 html") << 500 << QByteArray("text/html") << QByteArray("<html><body>Oops</body></html>")
                                  << "FormatException: " << 1;
        QTest::newRow("200 without expiresIn") << 200 << json << QByteArray(R"({"token":"t","userId":"u"})")
                                               << "TypeError: " << 1;
        // 3600.0 is a whole number in value but a floating one in JSON, and it is refused as the
        // wrong type.
        QTest::newRow("200 fractional expiresIn") << 200 << json
                                                  << QByteArray(R"({"token":"t","expiresIn":3600.0})") << "TypeError: " << 1;
        QTest::newRow("200 numeric userId") << 200 << json << QByteArray(R"({"token":"t","userId":5,"expiresIn":1})")
                                            << "TypeError: " << 1;
        // Status 0 is this table's mark for using a closed port instead of the scripted server.
        QTest::newRow("unreachable") << 0 << QByteArray() << QByteArray() << "ClientException: " << 1;
    }
    void loginFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(int, notifications);

        QString base = apiBase();
        // The probe finds a free port and gives it up at the end of this block, so nothing listens
        // there when the login connects.
        if (status == 0) {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            base = QString("http://127.0.0.1:%1/api/v1").arg(probe.serverPort());
        } else {
            m_server.reply("POST", "/api/v1/auth/login",
                           Response::text(status, standardReasonPhrase(status), contentType, body));
        }

        // A session from before, to see it cleared.
        SessionFixture session(base);
        QVERIFY(session.restore("old-token"));
        const auto recordBefore = session.store->value("userData");
        // The listener comes after restore, which notifies as well, so just the failed login is
        // counted.
        int heard = 0;
        session.auth->addListener([&] { ++heard; });

        LogCapture log;
        const auto outcome = await(session.auth->login("alice", password));
        QVERIFY(outcome.failed());
        const QString text = outcome.errorText();
        if (error.endsWith(": "))
            QVERIFY2(text.startsWith(error), qPrintable(text));
        else
            QCOMPARE(text, error);

        QCOMPARE(heard, notifications);
        QVERIFY(!session.auth->isAuth());
        QVERIFY(!session.auth->userId());
        QVERIFY(!session.auth->expiryDate());
        // A failed login clears the session in memory but leaves the stored record as it was.
        QCOMPARE(session.store->value("userData"), recordBefore);
        // One line even where the session was cleared twice, and its text is the same error that
        // the caller receives.
        QCOMPARE(log.lines(), QStringList({"Authentication error during login: " + text}));
        verifyNoSecretsLogged(log);
    }

    void storeFailingWhileSavingFailsTheLogin()
    {
        SessionFixture session(apiBase());
        // The server accepts the login, so the failure arises while the record is being saved.
        session.store->setFailWrites(true);
        m_server.reply("POST", "/api/v1/auth/login",
                       Response::json(200, R"({"token":"t","userId":"u","organizationId":"o","expiresIn":60})"));
        LogCapture log;
        const auto outcome = await(session.auth->login("alice", password));
        QVERIFY(outcome.errorText().startsWith("Exception: "));
        // A session that could not be saved is not kept in memory either, so the two do not drift
        // apart.
        QVERIFY(!session.auth->isAuth());
        QCOMPARE(log.lines(), QStringList({"Authentication error during login: " + outcome.errorText()}));
    }

    // An absent or expired record is a normal "false", whereas a damaged one is an error:
    // FormatException for text that cannot be read, TypeError for a value that is missing or of
    // the wrong kind.
    void loadAuthData_data()
    {
        QTest::addColumn<std::optional<QString>>("record");
        QTest::addColumn<QString>("outcome"); // "true", "false" or the error's prefix

        // Worked out once when the rows are built; an hour leaves ample time for the rows to run
        // before it passes.
        const QString future = DateTime::nowLocal().addSecs(3600).toIsoString();
        const QString past = DateTime::nowLocal().addSecs(-1).toIsoString();
        QTest::newRow("no record") << std::optional<QString>() << "false";
        QTest::newRow("valid") << std::optional<QString>(sessionRecord(QString("tok"), "u-1", "o-1",
                                                                       DateTime::parseIso(future)))
                               << "true";
        // Login writes local times, but an expiry marked with "Z" has to be understood too.
        QTest::newRow("valid, utc expiry") << std::optional<QString>(
            R"({"token":"tok","userId":"u-1","organizationId":"o-1","expiryDate":"2999-01-01T00:00:00Z"})")
                                           << "true";
        QTest::newRow("expired") << std::optional<QString>(sessionRecord(QString("tok"), "u-1", "o-1",
                                                                         DateTime::parseIso(past)))
                                 << "false";
        QTest::newRow("not json") << std::optional<QString>("{token: tok") << "FormatException: ";
        QTest::newRow("a list") << std::optional<QString>("[1]") << "TypeError: ";
        QTest::newRow("no expiry") << std::optional<QString>(R"({"token":"t","userId":"u","organizationId":"o"})")
                                   << "TypeError: ";
        QTest::newRow("bad expiry") << std::optional<QString>(
            R"({"token":"t","userId":"u","organizationId":"o","expiryDate":"soon"})")
                                    << "FormatException: ";
        // The key has to be there with a text: without it the whole record is refused, even though
        // token, user and expiry are good.
        QTest::newRow("missing organization") << std::optional<QString>(
            QString(R"({"token":"t","userId":"u","expiryDate":"%1"})").arg(future))
                                              << "TypeError: ";
        QTest::newRow("null token") << std::optional<QString>(sessionRecord(std::nullopt, "u-1", "o-1",
                                                                            DateTime::parseIso(future)))
                                    << "TypeError: ";
    }
    void loadAuthData()
    {
        QFETCH(std::optional<QString>, record);
        QFETCH(QString, outcome);

        SessionFixture session(apiBase());
        // Without a record nothing is written, so the provider meets a missing key and not an
        // empty text.
        if (record)
            session.store->setValue("userData", *record);
        int notifications = 0;
        session.auth->addListener([&] { ++notifications; });

        LogCapture log;
        const auto result = await(session.auth->loadAuthData());
        if (outcome == "true") {
            QCOMPARE(result.value, std::optional<bool>(true));
            QCOMPARE(notifications, 1);
            QVERIFY(session.auth->isAuth());
            QCOMPARE(log.lines(), QStringList({"Auth Data loaded from storage. Authenticated: true, User: u-1, Org: o-1"}));
        } else {
            if (outcome == "false")
                QCOMPARE(result.value, std::optional<bool>(false));
            else
                QVERIFY2(result.errorText().startsWith(outcome), qPrintable(result.errorText()));
            // Listeners hear nothing when no session was restored, as the state has not changed.
            QCOMPARE(notifications, 0);
            QVERIFY(!session.auth->isAuth());
            QVERIFY(!session.auth->token());
            QVERIFY(log.lines().isEmpty());
            // Whatever was stored stays until a login or a logout.
            QCOMPARE(session.store->value("userData"), record);
        }
    }

    void logoutClearsAtOnceThenEmptiesTheStore()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore(token));
        // An unrelated entry, to show that logout empties the whole store and not just "userData".
        session.store->setValue("other", "x");
        bool clearedWhenNotified = false;
        // Looks at the session from inside the notification, so it fails if listeners are told
        // before the fields are cleared.
        session.auth->addListener([&] { clearedWhenNotified = !session.auth->isAuth() && !session.auth->userId(); });

        LogCapture log;
        QVERIFY(!await(session.auth->logout()).failed());
        QVERIFY(clearedWhenNotified);
        QVERIFY(session.store->isEmpty());
        QCOMPARE(log.lines(), QStringList({"User logged out. Local data cleared."}));

        // Without a session it still notifies.
        int notifications = 0;
        // A fresh listener added after the first logout, so its count covers just the second one.
        session.auth->addListener([&] { ++notifications; });
        await(session.auth->logout());
        QCOMPARE(notifications, 1);
    }

    void logoutWithAFailingStoreStillClearsTheSession()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore(token));
        session.store->setFailWrites(true);
        LogCapture log;
        // Nothing is awaited here, so the session must be cleared and the failure logged by the
        // time this call returns. The store's error ends up in the log and does not reach the
        // caller.
        session.auth->startLogout();
        QVERIFY(!session.auth->isAuth());
        // A single line also means that the usual "Local data cleared." message is absent, which
        // would be untrue here.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("Logout could not clear the stored session: Exception: "));
    }
};

QTEST_MAIN(TestAuthProvider)
#include "tst_auth_provider.moc"
