/*
 * Exercises ApiService over real HTTP against a scripted local server. A test that needs an answer
 * scripts it on m_server first, then builds a SessionFixture and an ApiService on the same base
 * URL, awaits a call, and checks what the server recorded or what the caller got back. The session
 * is shared state: ApiService reads the token for its header from it and logs it out on a 401, so
 * several tests look at the session after the call as well. Log checks need their LogCapture to be
 * in place before the request is sent.
 */
#include "coro_test.h"
#include "log_capture.h"
#include "scripted_http_server.h"
#include "session_fixture.h"

#include "core/errors.h"
#include "platform/http_client.h"
#include "services/api_service.h"

#include <QTcpServer>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

// Lets addColumn and QFETCH carry an optional reason phrase, so that a row can leave the reason
// unset instead of giving an empty one. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

namespace {

// Carries the coroutine's findings out to the test function. QVERIFY and QCOMPARE leave by a plain
// return, which a coroutine does not allow, so the checks are made on these flags afterwards.
struct AfterAnswer
{
    // Both flags start as false, so a coroutine that stops before its last lines fails the test.
    bool returnedNone = false;
    bool loggedOut = false;
};

// The caller's view right after its request resumes.
QCoro::Task<void> postAndLook(ApiService *api, AuthProvider *auth, const int *notifications, AfterAnswer *seen)
{
    Json sale = Json::object();
    sale["total"] = 5;
    // The two looks below run straight after this resumes, with no return to the event loop in
    // between, so they see the session exactly as the caller would.
    const std::optional<Json> result = co_await api->post("transactions", std::move(sale));
    seen->returnedNone = !result.has_value();
    // Needs exactly one notification: 0 would mean that the listeners are told too late, 2 that
    // the session was cleared twice.
    seen->loggedOut = !auth->isAuth() && *notifications == 1;
}

} // namespace

class TestApiService : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_server;
    // Paths scripted on the server carry the /api/v1 prefix, while the endpoints handed to
    // ApiService are relative to it.
    QString apiBase() const { return m_server.baseUrl() + "/api/v1"; }

private slots:
    // Qt Test calls this before each test function and each data row, so scripted answers and
    // recorded requests do not carry over.
    void init() { m_server.clear(); }

    // Checks the encoding on the raw query the server received, since a decoded value would look
    // the same under several encodings.
    void queryIsFormEncodedInMapOrder()
    {
        SessionFixture session(apiBase());
        ApiService api(session.auth.get(), apiBase());
        m_server.setDefault("GET", "/api/v1/products", Response::json(200, "{}"));

        // A sorted map would put "odd key" first; the expected query has it last, which shows that
        // the order given here is kept.
        await(api.get("products", {{"page", "1"},
                                   {"search", "green tea & co"},
                                   {"odd key", QString::fromUtf8("ü/?=+%#~")}}));
        await(api.get("products", {}));
        // The endpoint brings a query of its own, to see what the parameters do to it.
        await(api.get("products?stale=1", {{"limit", "20"}}));

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 3);
        // Form encoding: a space becomes "+", "&" becomes %26 and "ü" its two UTF-8 bytes %C3%BC,
        // while "~" stays as it is. A literal "+" has to become %2B, or it would be read back as a
        // space.
        QCOMPARE(requests[0].rawQuery,
                 QString("page=1&search=green+tea+%26+co&odd+key=%C3%BC%2F%3F%3D%2B%25%23~"));
        QCOMPARE(requests[0].queryValue("search"), QString("green tea & co"));
        // An empty map adds no parameters. A null and an empty QString compare equal, so this does
        // not tell a bare "?" from no query.
        QCOMPARE(requests[1].rawQuery, QString());
        // The parameters replace the endpoint's own query: stale=1 is gone, not joined with "&".
        QCOMPARE(requests[2].rawQuery, QString("limit=20"));
    }

    // Rows pair a verb with a session state. The verb decides the content type (a charset is named
    // for POST and PUT alone), and the session decides whether an Authorization header is sent.
    void headersFollowTheSession_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<int>("session"); // 0 none, 1 token, 2 empty token, 3 expired
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("authorization");

        QTest::newRow("get, no session") << "GET" << 0 << QByteArray("application/json") << QByteArray();
        QTest::newRow("get, token") << "GET" << 1 << QByteArray("application/json")
                                    << QByteArray("Bearer tok-123");
        QTest::newRow("delete, token") << "DELETE" << 1 << QByteArray("application/json")
                                       << QByteArray("Bearer tok-123");
        QTest::newRow("post, token") << "POST" << 1 << QByteArray("application/json; charset=utf-8")
                                     << QByteArray("Bearer tok-123");
        // An empty token counts as no token: the header is left out instead of being sent as
        // "Bearer " with nothing after it.
        QTest::newRow("put, empty token") << "PUT" << 2 << QByteArray("application/json; charset=utf-8")
                                          << QByteArray();
        QTest::newRow("get, expired token") << "GET" << 3 << QByteArray("application/json") << QByteArray();
    }
    void headersFollowTheSession()
    {
        QFETCH(QString, verb);
        QFETCH(int, session);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, authorization);

        SessionFixture fixture(apiBase());
        if (session == 1)
            QVERIFY(fixture.restore("tok-123"));
        // Restoring an empty token succeeds, so this row differs from the one without a session
        // even though both expect no header.
        if (session == 2)
            QVERIFY(fixture.restore(""));
        // A stored record that has expired is refused on loading, so an expired session in memory
        // is reached by a login instead. With expiresIn 0 the login succeeds, but the expiry has
        // passed by the time isAuth is asked.
        if (session == 3) {
            m_server.reply("POST", "/api/v1/auth/login",
                           Response::json(200, R"({"token":"tok-123","userId":"u","organizationId":"o","expiresIn":0})"));
            QVERIFY(!await(fixture.auth->login("u", "secret1")).failed());
            QVERIFY(!fixture.auth->isAuth());
        }
        // Drops the login request of the expired row from the record, so that the count of 1 below
        // covers the call under test alone.
        m_server.takeRequests();
        m_server.replyAny(Response::json(200, "{}"));

        ApiService api(fixture.auth.get(), apiBase());
        const Json data = {{"name", "Tea"}, {"price", 2.5}};
        if (verb == "GET")
            QVERIFY(!await(api.get("products")).failed());
        else if (verb == "DELETE")
            QVERIFY(!await(api.del("products/p1")).failed());
        else if (verb == "POST")
            QVERIFY(!await(api.post("products", data)).failed());
        else
            QVERIFY(!await(api.put("products/p1", data)).failed());

        const auto requests = m_server.requests();
        QCOMPARE(requests.size(), 1);
        const RecordedRequest &sent = requests.first();
        QCOMPARE(QString::fromLatin1(sent.method), verb);
        QCOMPARE(sent.header("Content-Type"), contentType);
        // Asks for the header's presence as well, because comparing values cannot tell a missing
        // header from one sent empty.
        QCOMPARE(sent.hasHeader("Authorization"), !authorization.isEmpty());
        QCOMPARE(sent.header("Authorization"), authorization);
        // The body is compact JSON with the keys in the order they were given; GET and DELETE send
        // none.
        if (verb == "POST" || verb == "PUT")
            QCOMPARE(sent.body, QByteArray(R"({"name":"Tea","price":2.5})"));
        else
            QVERIFY(sent.body.isEmpty());
    }

    // Every outcome of an answer: decoded JSON, an empty object, an error
    // with the back end's message or one built here, the decoder's error.
    void handleResponse_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<std::optional<QByteArray>>("reason");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        // The decoded value as compact JSON, or the error's text form.
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("isError");

        const auto none = std::optional<QByteArray>();
        const QByteArray json = "application/json";
        // 2.0 comes back as 2.0 and not as 2, so a floating number keeps its kind through decoding
        // and dumping.
        QTest::newRow("200 object") << 200 << none << json << QByteArray(R"({"data":[1,2.0]})")
                                    << R"({"data":[1,2.0]})" << false;
        QTest::newRow("201 list") << 201 << none << json << QByteArray("[true]") << "[true]" << false;
        QTest::newRow("299 scalar") << 299 << none << json << QByteArray("42") << "42" << false;
        // An empty body would not parse as JSON, so a successful answer without one is given as an
        // empty object.
        QTest::newRow("200 empty body") << 200 << none << json << QByteArray() << "{}" << false;
        QTest::newRow("204 no content type") << 204 << none << QByteArray() << QByteArray() << "{}" << false;
        // The bytes c3 a9 are "é" in UTF-8, which is what JSON is read as when no charset is
        // named.
        QTest::newRow("200 json utf-8 without charset")
            << 200 << none << json << QByteArray("\"caf\xc3\xa9\"") << QString::fromUtf8("\"café\"") << false;
        // The single byte e9 is "é" in Latin-1 but not valid UTF-8, so the row fails if the named
        // charset is ignored.
        QTest::newRow("200 latin-1 charset")
            << 200 << none << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("\"caf\xe9\"")
            << QString::fromUtf8("\"café\"") << false;
        // Read as Latin-1, the same two bytes give two characters: c3 is "Ã" and a9 is "©".
        QTest::newRow("200 text without charset reads as latin-1")
            << 200 << none << QByteArray("text/plain") << QByteArray("\"caf\xc3\xa9\"")
            << QString::fromUtf8("\"cafÃ©\"") << false;
        // An expected text ending in ": " is matched as a prefix, as the decoder's own wording is
        // not pinned down.
        QTest::newRow("200 not json") << 200 << none << QByteArray("text/html") << QByteArray("<html>")
                                      << "FormatException: " << true;
        QTest::newRow("404 message") << 404 << none << json << QByteArray(R"({"message":"Product not found"})")
                                     << "Exception: Product not found" << true;
        QTest::newRow("400 error only") << 400 << none << json << QByteArray(R"({"error":"Bad stock"})")
                                        << "Exception: Bad stock" << true;
        QTest::newRow("400 message wins over error")
            << 400 << none << json << QByteArray(R"({"error":"e","message":"m"})") << "Exception: m" << true;
        // The message key is there, so the error key is not consulted even though it holds a text.
        // The null is no usable message either, which leaves the status line with the reason that
        // was sent.
        QTest::newRow("409 null message, error text: presence decides")
            << 409 << std::optional<QByteArray>("Conflict") << json
            << QByteArray(R"({"message":null,"error":"taken"})") << "Exception: HTTP Error 409: Conflict" << true;
        // With no reason given in the row, the phrase is the standard one for the status.
        QTest::newRow("400 numeric error") << 400 << none << json << QByteArray(R"({"error":7})")
                                           << "Exception: HTTP Error 400: Bad Request" << true;
        // Readable JSON that has neither key is quoted in the error with its status, so the back
        // end's detail is not lost.
        QTest::newRow("422 neither key") << 422 << none << json << QByteArray(R"({"detail":"x"})")
                                         << R"(Exception: Error: 422 - {"detail":"x"})" << true;
        QTest::newRow("403 list body") << 403 << none << json << QByteArray("[1]")
                                       << "Exception: Error: 403 - [1]" << true;
        // For an error status an unreadable body gives the status line and not a FormatException,
        // unlike the 200 row with HTML above.
        QTest::newRow("502 html") << 502 << none << QByteArray("text/html") << QByteArray("<h1>Bad</h1>")
                                  << "Exception: HTTP Error 502: Bad Gateway" << true;
        QTest::newRow("503 empty body") << 503 << std::optional<QByteArray>("Try Later") << json << QByteArray()
                                        << "Exception: HTTP Error 503: Try Later" << true;
        // The one row with status 500, which is also the one that expects log lines.
        QTest::newRow("500 message") << 500 << none << json << QByteArray(R"({"message":"Database down"})")
                                     << "Exception: Database down" << true;
    }
    void handleResponse()
    {
        QFETCH(int, status);
        QFETCH(std::optional<QByteArray>, reason);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, isError);

        Response answer;
        answer.status = status;
        answer.reason = reason;
        answer.body = body;
        // An empty content type in a row means that the header is not set on the answer at all.
        // withHeader gives its result back, so it has to be assigned.
        if (!contentType.isEmpty())
            answer = answer.withHeader("Content-Type", contentType);
        m_server.reply("GET", "/api/v1/things", answer);

        SessionFixture session(apiBase());
        ApiService api(session.auth.get(), apiBase());
        LogCapture log;
        const auto outcome = await(api.get("things"));

        if (isError) {
            QVERIFY(outcome.failed());
            if (expected.endsWith(": "))
                QVERIFY2(outcome.errorText().startsWith(expected), qPrintable(outcome.errorText()));
            else
                QCOMPARE(outcome.errorText(), expected);
        } else {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
            // There are two layers of optional: the outer one says that the call ended without an
            // error, the inner one that there is a value. The inner one is empty after a 401.
            QVERIFY(outcome.value->has_value());
            QCOMPARE(json::dump(**outcome.value), expected);
        }
        // Exactly these two lines for a 500. The other statuses, 502 and 503 among them, must log
        // nothing.
        if (status == 500)
            QCOMPARE(log.lines(), QStringList({"API returned 500 Internal Server Error.",
                                               "Response body: " + QString::fromUtf8(body)}));
        else
            QVERIFY(log.lines().isEmpty());
    }

    // A 401 gives no value and no error; the session is already cleared
    // (and its listeners told) when the caller resumes.
    void unauthorizedLogsOutBeforeTheCallerResumes()
    {
        // The session has to be restored before the listener is added, so that the count covers
        // the logout alone.
        SessionFixture session(apiBase());
        QVERIFY(session.restore("tok-401"));
        int notifications = 0;
        session.auth->addListener([&] { ++notifications; });
        m_server.reply("POST", "/api/v1/transactions", Response::json(401, R"({"message":"Token expired"})"));

        LogCapture log;
        ApiService api(session.auth.get(), apiBase());
        AfterAnswer seen;
        // The look at the session is made inside the coroutine. Checked after waitFor returns, a
        // logout that came too late could pass unnoticed.
        QCoro::waitFor(postAndLook(&api, session.auth.get(), &notifications, &seen));
        const bool returnedNone = seen.returnedNone;
        const bool sawLoggedOut = seen.loggedOut;

        QVERIFY(returnedNone);
        QVERIFY(sawLoggedOut);
        // The logout reaches the stored record too, so the next start does not bring the refused
        // token back.
        QVERIFY(session.store->isEmpty());
        QVERIFY(log.lines().contains("API returned 401 Unauthorized. Logging out user."));
        QVERIFY(log.lines().contains("User logged out. Local data cleared."));
        // Covers the whole log, so the token may not turn up in the lines of the logout either.
        for (const QString &line : log.lines())
            QVERIFY2(!line.contains("tok-401"), qPrintable(line));
    }

    void postLogsItsLineWithoutTheToken()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("tok-secret"));
        m_server.reply("POST", "/api/v1/customers", Response::json(201, R"({"data":{"_id":"c1"}})"));
        m_server.reply("PUT", "/api/v1/customers/c1", Response::json(200, R"({"data":{}})"));

        LogCapture log;
        ApiService api(session.auth.get(), apiBase());
        // Holds a null and a list to pin down how nested and missing values are printed in the log
        // line.
        const Json customer = {{"name", "Ann Lee"}, {"phone", nullptr}, {"tags", {"a", "b"}}};
        QVERIFY(!await(api.post("customers", customer)).failed());
        QVERIFY(!await(api.put("customers/c1", customer)).failed());
        // Two requests were sent but one line is expected, as PUT logs nothing. The data is
        // printed without quotes, so it is not the JSON that goes out.
        QCOMPARE(log.lines(), QStringList({"ApiService: Sending POST request to " + apiBase()
                                           + "/customers with data: {name: Ann Lee, phone: null, tags: [a, b]}"}));
    }

    void unreachableHostPassesTheClientError()
    {
        // Listening without naming a port makes the system pick a free one. Once closed, that port
        // has no listener and the connection is refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The port has to be read before close(), as serverPort() gives 0 on a server that is not
        // listening.
        const QString closed = QString("http://127.0.0.1:%1/api/v1").arg(probe.serverPort());
        probe.close();

        SessionFixture session(closed);
        ApiService api(session.auth.get(), closed);
        const auto outcome = await(api.get("products"));
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.errorText().startsWith("ClientException: "), qPrintable(outcome.errorText()));
    }

    // A back end that takes the request and never answers: the request
    // fails with a client error once the time-out has passed, and nothing
    // is left in flight; an answer within the time-out is unaffected.
    void requestWithoutAnswerTimesOut()
    {
        SessionFixture session(apiBase());
        ApiService api(session.auth.get(), apiBase());
        // The time-out belongs to the http functions and not to this ApiService, so it holds for
        // both requests below and has to be put back.
        http::setRequestTimeoutMs(300);
        m_server.reply("GET", "/api/v1/products", Response::json(200, "{}").heldUntilReleased());
        const auto hung = await(api.get("products"));
        // 50 ms is well within the 300 ms set above, so this one has to succeed under the same
        // short time-out.
        m_server.reply("GET", "/api/v1/customers", Response::json(200, R"({"data":[]})").delayed(50));
        const auto quick = await(api.get("customers"));
        // Restored before the first check: a failing QVERIFY returns at once and would leave 300
        // ms in force for the tests that follow.
        http::setRequestTimeoutMs(http::defaultRequestTimeoutMs);
        m_server.releaseAll();

        QVERIFY(hung.failed());
        // The message gives the time-out in seconds, so 300 ms reads as 0.3.
        QCOMPARE(hung.errorText(), QString("ClientException: No answer from the server within 0.3 seconds."));
        QCOMPARE(http::requestsInFlight(), 0);
        QVERIFY2(!quick.failed(), qPrintable(quick.errorText()));
    }

    // The ApiService may be dropped (replaced by the registry) while its
    // request is in flight; the request still completes and is handled.
    void requestOutlivesItsApiService()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("tok"));
        m_server.reply("GET", "/api/v1/customers", Response::json(200, R"({"data":[]})").heldUntilReleased());
        m_server.reply("GET", "/api/v1/products", Response::json(401, "{}").heldUntilReleased());

        // This pointer is the sole owner, so the reset further down really destroys the object.
        auto api = std::make_shared<ApiService>(session.auth.get(), apiBase());
        // Declared before the tasks that write into them, so that they are destroyed after them.
        Outcome<std::optional<Json>> first;
        Outcome<std::optional<Json>> second;
        auto running = detail::capture(api->get("customers"), &first);
        auto runningToo = detail::capture(api->get("products"), &second);
        // Both requests must have reached the server before the service is dropped; otherwise they
        // would not be in flight and the test would show nothing.
        QVERIFY(m_server.waitForRequests(2));
        api.reset();
        m_server.releaseAll();
        // Nothing awaits the two tasks, so the event loop has to be run until both have stored
        // their outcome. QTRY_VERIFY does that while it polls.
        QTRY_VERIFY(first.value.has_value() && second.value.has_value());
        QCOMPARE(json::dump(**first.value), QString(R"({"data":[]})"));
        // The 401 is handled in full without the service: no value for the caller and a logout on
        // the session, which the fixture still holds.
        QVERIFY(!second.value->has_value());
        QVERIFY(!session.auth->isAuth());
    }

    // Calls the decoder directly, for content types that the request tests above do not cover.
    void decodeBodyCharsets_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        // The charset is in capitals and in quotes; both have to be seen through for the two bytes
        // to become one character.
        QTest::newRow("quoted utf-8") << QByteArray("text/html; charset=\"UTF-8\"") << QByteArray("\xc3\xa9")
                                      << QString::fromUtf8("é");
        // An unknown charset is no error: the byte e9 is read as Latin-1 and gives "é".
        QTest::newRow("unknown charset as latin-1") << QByteArray("application/json; charset=x-klingon")
                                                   << QByteArray("\xe9") << QString::fromUtf8("é");
        QTest::newRow("no content type") << QByteArray() << QByteArray("\xc3\xa9") << QString::fromUtf8("Ã©");
    }
    void decodeBodyCharsets()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QCOMPARE(http::decodeBody(bytes, contentType), text);
    }

    void invalidUtf8IsAFormatError()
    {
        // The byte ff cannot occur in UTF-8. The decoder must throw here and not put replacement
        // characters in the text.
        QVERIFY_THROWS_EXCEPTION(FormatError, http::decodeBody("\xff\xfe", "application/json"));
    }
};

// Supplies main() with an application object, which the network calls need for their event loop.
// The moc include that follows is required because a Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestApiService)
#include "tst_api_service.moc"
