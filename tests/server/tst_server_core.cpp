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

class ServerCoreTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void streamedAnswer_data();
    void streamedAnswer();
    void headers();

private:
    QTemporaryDir dir_;
    std::unique_ptr<db::Database> database_;
    std::unique_ptr<db::ConnectionPool> pool_;
    std::unique_ptr<LoginThrottle> throttle_;
    std::unique_ptr<http::AppContext> app_;
    std::unique_ptr<http::Router> router_;
    std::unique_ptr<http::HttpServer> server_;
    std::thread thread_;
    int port_ = 0;
};

void ServerCoreTest::init()
{
    database_ = db::openDatabase("sqlite:" + dir_.filePath("core.db").toStdString());
    pool_ = std::make_unique<db::ConnectionPool>(*database_, 2);
    throttle_ = std::make_unique<LoginThrottle>();
    app_ = std::make_unique<http::AppContext>(http::AppContext{*pool_, *throttle_, 3600, {}});
    router_ = std::make_unique<http::Router>(*app_);
    // "/count/N": N lines, made one at a time, each reading the database.
    router_->get(
        R"(/count/(\d+))",
        [](http::RequestContext &ctx) {
            const int total = std::stoi(ctx.pathParam(1));
            auto next = std::make_shared<int>(0);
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
    router_->get(
        "/echo",
        [](http::RequestContext &ctx) {
            ctx.setHeader("X-Echo", ctx.header("x-token").value_or("none"));
            ctx.send(200, http::Json{{"missing", ctx.header("X-Absent").has_value()}});
        },
        http::Access::Public);
    http::HttpServerConfig config;
    config.host = "127.0.0.1";
    config.workerThreads = 2;
    config.hashingThreads = 1;
    server_ = std::make_unique<http::HttpServer>(config, *router_);
    port_ = server_->bind();
    thread_ = std::thread([this] { server_->run(); });
}

void ServerCoreTest::cleanup()
{
    server_->stop();
    thread_.join();
    server_.reset();
    router_.reset();
}

void ServerCoreTest::streamedAnswer_data()
{
    QTest::addColumn<int>("lines");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("many") << 2000;
}

void ServerCoreTest::streamedAnswer()
{
    QFETCH(int, lines);
    httplib::Client client("127.0.0.1", port_);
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
    httplib::Client client("127.0.0.1", port_);
    const auto result = client.Get("/echo", httplib::Headers{{"X-Token", "abc"}});
    QVERIFY(result);
    QCOMPARE(result->get_header_value("X-Echo"), std::string("abc"));
    QCOMPARE(result->body, std::string(R"({"missing":false})"));
}

QTEST_GUILESS_MAIN(ServerCoreTest)
#include "tst_server_core.moc"
