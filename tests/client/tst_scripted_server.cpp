/*
 * Checks the scripted HTTP server by sending it real requests through Qt's network client and
 * comparing what arrives at each end. Each test function sets up its own server, scripts answers
 * per method and path, then sends requests with one helper and collects the results with another.
 * The functions cover the status line and body, held answers, the recorded form of a request, the
 * choice of answer per route, and connections that end early. Sending only starts a request; it
 * completes while a later wait runs the event loop.
 */
#include "scripted_http_server.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <memory>

using namespace kelmora::test;

namespace {

// Plain values copied out of a reply, so they stay usable after the reply is deleted. A
// default-constructed one, with status 0 and NoError, is also what a timed-out wait returns.
struct Answer
{
    // Stays 0 when no HTTP status was received, since the missing attribute converts to 0.
    int status = 0;
    QString reason;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

} // namespace

class TestScriptedServer : public QObject
{
    Q_OBJECT

private:
    // One manager serves every test function and so outlives each function's server.
    QNetworkAccessManager m_nam;

    // Returns at once with the reply still unfinished. Pass it to wait(), which takes ownership;
    // sendCustomRequest accepts any verb, so GET, POST and DELETE share this path.
    QNetworkReply *send(const QByteArray &method, const QString &url, const QByteArray &body = {},
                        const HeaderList &headers = {})
    {
        QNetworkRequest request{QUrl(url)};
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        return m_nam.sendCustomRequest(request, method, body);
    }

    // Takes ownership of `reply` and deletes it on every return, including the timeout after 10
    // seconds. Events are processed while waiting, so other requests in flight move on too.
    static Answer wait(QNetworkReply *reply)
    {
        std::unique_ptr<QNetworkReply> owned(reply);
        if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            return {};
        // The values are read before `owned` deletes the reply at the end of the scope.
        return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                reply->readAll(), reply->error()};
    }

private slots:
    void statusLineAndBody_data()
    {
        QTest::addColumn<Response>("response");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QByteArray>("body");
        const QByteArray html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
        QTest::newRow("html 502") << Response::text(502, "Bad Gateway", "text/html", html) << 502
                                  << "Bad Gateway" << html;
        QTest::newRow("standard phrase by default")
                << Response::json(503, R"({"message":"down"})") << 503 << "Service Unavailable"
                << QByteArray(R"({"message":"down"})");
        QTest::newRow("custom phrase") << Response::json(418, "{}").withReason("Short And Stout")
                                       << 418 << "Short And Stout" << QByteArray("{}");
        // An explicitly empty phrase must reach the client as empty, not be replaced by the
        // standard one as in the 503 row.
        QTest::newRow("no phrase")
                << Response::json(502, "oops").withReason("") << 502 << "" << QByteArray("oops");
        QTest::newRow("empty 200") << Response{} << 200 << "OK" << QByteArray();
    }
    void statusLineAndBody()
    {
        QFETCH(Response, response);
        QFETCH(int, status);
        QFETCH(QString, reason);
        QFETCH(QByteArray, body);
        ScriptedHttpServer server;
        server.reply("GET", "/api/v1/products", response);
        const Answer answer = wait(send("GET", server.baseUrl() + "/api/v1/products"));
        QCOMPARE(answer.status, status);
        QCOMPARE(answer.reason, reason);
        QCOMPARE(answer.body, body);
    }

    void heldAnswerWaitsForRelease()
    {
        ScriptedHttpServer server;
        server.reply("GET", "/slow", Response::json(200, R"({"n":1})").heldUntilReleased());
        server.reply("GET", "/fast", Response::json(200, R"({"n":2})"));
        QNetworkReply *slow = send("GET", server.baseUrl() + "/slow");
        // Makes sure the slow request has arrived before the fast one is sent; otherwise the later
        // check that it is unfinished could pass merely because it was late.
        QVERIFY(server.waitForRequests(1));
        // Another connection is not held back by it.
        QCOMPARE(wait(send("GET", server.baseUrl() + "/fast")).body, QByteArray(R"({"n":2})"));
        QVERIFY(!slow->isFinished());
        QCOMPARE(server.heldCount(), 1);
        QVERIFY(server.release());
        QCOMPARE(wait(slow).body, QByteArray(R"({"n":1})"));
        QCOMPARE(server.heldCount(), 0);
        // With nothing left to release, the call reports false.
        QVERIFY(!server.release());
    }

    void requestIsRecordedDecoded()
    {
        ScriptedHttpServer server;
        server.reply("POST", "/api/v1/transactions", Response::json(201, R"({"_id":"t1"})"));
        const QByteArray body = R"({"totalAmount":10.0,"items":[]})";
        const Answer answer = wait(send(
                "POST",
                server.baseUrl()
                        + "/api/v1/transactions?search=green+tea&page=2&name=caf%C3%A9&a%26b=x%3Dy",
                body,
                {{"Content-Type", "application/json; charset=utf-8"},
                 {"Authorization", "Bearer abc"}}));
        QCOMPARE(answer.status, 201);

        QCOMPARE(server.requestCount(), 1);
        const RecordedRequest request = server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QString("/api/v1/transactions"));
        // Pairs are split before decoding: `a%26b=x%3Dy` stays one pair and becomes "a&b" with
        // "x=y". A plus sign becomes a space, and the order of the URL is kept.
        const QList<QPair<QString, QString>> query{{"search", "green tea"},
                                                   {"page", "2"},
                                                   {"name", QString::fromUtf8("café")},
                                                   {"a&b", "x=y"}};
        QCOMPARE(request.query, query);
        QCOMPARE(request.rawQuery, QString("search=green+tea&page=2&name=caf%C3%A9&a%26b=x%3Dy"));
        QCOMPARE(request.body, body);
        // Header names are looked up without regard to case, here in two spellings that differ
        // from those sent.
        QCOMPARE(request.header("content-type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(request.header("AUTHORIZATION"), QByteArray("Bearer abc"));
        QVERIFY(!request.hasHeader("X-Missing"));

        // Taking the requests hands them over and empties the record, so the count drops to 0.
        QCOMPARE(server.takeRequests().size(), 1);
        QCOMPARE(server.requestCount(), 0);
    }

    // Queued answers are used up in order per method and path, and a default repeats once the
    // queue is empty: GET /b gives "b1", then "b-default" twice. DELETE /a leaves the queue of GET
    // /a untouched.
    void routesAnswerIndependently()
    {
        ScriptedHttpServer server;
        server.reply("GET", "/a", Response::json(200, "1"));
        server.reply("GET", "/a", Response::json(200, "2"));
        server.reply("GET", "/b", Response::json(200, "b1"));
        server.setDefault("GET", "/b", Response::json(200, "b-default"));
        server.reply("DELETE", "/a", Response::json(200, "deleted"));
        const QString base = server.baseUrl();

        QCOMPARE(wait(send("GET", base + "/b")).body, QByteArray("b1"));
        QCOMPARE(wait(send("GET", base + "/a")).body, QByteArray("1"));
        QCOMPARE(wait(send("DELETE", base + "/a")).body, QByteArray("deleted"));
        QCOMPARE(wait(send("GET", base + "/b")).body, QByteArray("b-default"));
        // The query string plays no part in choosing the route, so this takes the second answer
        // queued for /a.
        QCOMPARE(wait(send("GET", base + "/a?x=1")).body, QByteArray("2"));
        QCOMPARE(wait(send("GET", base + "/b")).body, QByteArray("b-default"));

        // Both answers for GET /a are spent and it has no default, so the server replies 404 and
        // names the method and path.
        const Answer unscripted = wait(send("GET", base + "/a"));
        QCOMPARE(unscripted.status, 404);
        QCOMPARE(unscripted.body, QByteArray(R"({"message":"No scripted answer for GET /a"})"));
        // Six scripted answers plus the 404: unanswered routes are recorded as well.
        QCOMPARE(server.requestCount(), 7);
    }

    void connectionCloseAndDrop()
    {
        ScriptedHttpServer server;
        server.reply("GET", "/one", Response::json(200, "1"));
        // Qt's client sends a request again once when a kept-alive connection
        // closes without an answer, so every attempt must be dropped.
        server.setDefault("GET", "/drop", Response::dropConnection());
        server.reply("GET", "/two", Response::json(200, "2"));
        const QString base = server.baseUrl();

        const Answer closed = wait(send("GET", base + "/one", {}, {{"Connection", "close"}}));
        QCOMPARE(closed.body, QByteArray("1"));
        const Answer dropped = wait(send("GET", base + "/drop"));
        // The error tells a dropped connection from a timeout in wait(), which also yields status
        // 0 but with NoError.
        QVERIFY(dropped.error != QNetworkReply::NoError);
        QCOMPARE(dropped.status, 0);
        // The server must still serve new requests after dropping a connection.
        QCOMPARE(wait(send("GET", base + "/two")).body, QByteArray("2"));
    }

    void destroyedWithAnswerHeld()
    {
        auto server = std::make_unique<ScriptedHttpServer>();
        server->reply("GET", "/held", Response::json(200, "{}").heldUntilReleased());
        QNetworkReply *reply = send("GET", server->baseUrl() + "/held");
        // The request must have reached the server first, so that the server is destroyed while it
        // holds the answer.
        QVERIFY(server->waitForRequests(1));
        server.reset();
        // The client must see the request fail rather than hang; a hang would time out in wait()
        // and return NoError, failing this check.
        QVERIFY(wait(reply).error != QNetworkReply::NoError);
    }
};

// Runs the tests under a QCoreApplication, which supplies the event loop networking needs without
// a display.
QTEST_GUILESS_MAIN(TestScriptedServer)
#include "tst_scripted_server.moc"
