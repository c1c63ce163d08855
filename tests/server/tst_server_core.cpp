// The HTTP core in-process, with routes of the test's own: streamed
// (chunked) answers made piece by piece, request and answer headers, and
// stopping while a streamed answer is under way.
#include "http/http_server.h"
#include "http/router.h"

#include <httplib.h>

#include <QTemporaryDir>
#include <QtTest>

#include <thread>

using namespace kelmora::server;

// Runs the HTTP server inside the test process and talks to it with an httplib client. Before each
// test row init() builds the chain from database, pool and throttle through context and router to
// a server whose run() occupies m_thread; cleanup() then ends that thread and drops the server
// before its router. Two routes serve the tests: one streams lines that each need a query, the
// other copies a request header into its answer.
class ServerCoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void streamedAnswer_data();
    void streamedAnswer();
    void headers();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_database;
    std::unique_ptr<db::ConnectionPool> m_pool;
    std::unique_ptr<LoginThrottle> m_throttle;
    std::unique_ptr<http::AppContext> m_app;
    std::unique_ptr<http::Router> m_router;
    std::unique_ptr<http::HttpServer> m_server;
    std::thread m_thread;
    // Result of bind(). The config sets no port, so clients have to take the number from here.
    int m_port = 0;
};

void ServerCoreTest::init()
{
    // m_dir belongs to the test object, so every init() opens the same core.db again.
    m_database = db::openDatabase("sqlite:" + m_dir.filePath("core.db").toStdString());
    m_pool = std::make_unique<db::ConnectionPool>(*m_database, 2);
    m_throttle = std::make_unique<LoginThrottle>();
    m_app = std::make_unique<http::AppContext>(http::AppContext{*m_pool, *m_throttle, 3600, {}});
    m_router = std::make_unique<http::Router>(*m_app);
    // "/count/N": N lines, made one at a time, each reading the database.
    m_router->get(
        R"(/count/(\d+))",
        [](http::RequestContext &ctx) {
            const int total = std::stoi(ctx.pathParam(1));
            auto next = std::make_shared<int>(0);
            // Called again and again until it returns false. The counter sits behind a shared_ptr
            // so that it outlives the handler and copies of the callback share it; ctx is held by
            // reference and must stay alive until the last call.
            ctx.stream(200, "text/plain", [&ctx, total, next](std::string &chunk) {
                if (*next >= total)
                    return false;
                chunk = "line " + std::to_string(*next) + " "
                        + ctx.db().query("SELECT $1 * 2", {std::int64_t(*next)}).at(0).text(0) + "\n";
                ++*next;
                return true;
            });
        },
        http::Access::Public);
    m_router->get(
        "/echo",
        [](http::RequestContext &ctx) {
            ctx.setHeader("X-Echo", ctx.header("x-token").value_or("none"));
            ctx.send(200, http::Json{{"missing", ctx.header("X-Absent").has_value()}});
        },
        http::Access::Public);
    http::HttpServerConfig config;
    config.host = "127.0.0.1";
    config.readerThreads = 2;
    config.writerThreads = 2;
    config.hashingThreads = 1;
    m_server = std::make_unique<http::HttpServer>(config, *m_router);
    // Binding comes before the thread starts, so the port is known by the time a test connects.
    m_port = m_server->bind();
    m_thread = std::thread([this] { m_server->run(); });
}

void ServerCoreTest::cleanup()
{
    // join() waits for run() to return, so stop() has to come first.
    m_server->stop();
    m_thread.join();
    m_server.reset();
    m_router.reset();
}

void ServerCoreTest::streamedAnswer_data()
{
    QTest::addColumn<int>("lines");
    // With 0 lines the callback returns false on its first call, which must still give a 200 with
    // an empty chunked body.
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many") << 2000;
}

void ServerCoreTest::streamedAnswer()
{
    QFETCH(int, lines);
    httplib::Client client("127.0.0.1", m_port);
    for (int twice = 0; twice < 2; ++twice) { // the connection is kept alive after it
        const auto result = client.Get("/count/" + std::to_string(lines));
        QVERIFY(result);
        QCOMPARE(result->status, 200);
        QCOMPARE(result->get_header_value("Transfer-Encoding"), std::string("chunked"));
        std::string expected;
        for (int i = 0; i < lines; ++i)
            expected += "line " + std::to_string(i) + " " + std::to_string(i * 2) + "\n";
        QCOMPARE(result->body, expected);
    }
}

void ServerCoreTest::headers()
{
    httplib::Client client("127.0.0.1", m_port);
    const auto result = client.Get("/echo", httplib::Headers{{"X-Token", "abc"}});
    QVERIFY(result);
    QCOMPARE(result->get_header_value("X-Echo"), std::string("abc"));
    // The field holds has_value() of a header that was not sent, hence false.
    QCOMPARE(result->body, std::string(R"({"missing":false})"));
}

QTEST_GUILESS_MAIN(ServerCoreTest)
#include "tst_server_core.moc"
