/*
 * Checks how a DashboardProvider turns the answers of five HTTP routes into figures, a loading
 * flag and an error, with a scripted server standing in for the back end. Before each test init()
 * builds a fresh server and a logged-in session, which the test methods share through the members
 * and cleanup() takes down. A test scripts the five answers first, then starts a fetch and
 * compares what the provider reports. Where timing matters, the test holds answers back and
 * releases them itself, so that the state in the middle of a fetch can be seen.
 */
#include "core/state_object.h"
#include "log_capture.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/dashboard_provider.h"
#include "scripted_http_server.h"
#include "services/api_service.h"

#include <QPointer>
#include <QTest>

#include <memory>

using namespace kelmora;
using namespace kelmora::test;

namespace {

const char *const salesTrend = "/api/v1/reports/sales-trend";
const char *const transactionsCount = "/api/v1/transactions/count";
const char *const customersCount = "/api/v1/customers/count";
const char *const usersCount = "/api/v1/users/count";
const char *const topProducts = "/api/v1/reports/top-products";
// The order here is the order of every answer list in the tests: scriptAll() pairs answers and
// routes by index, so moving an entry would hand answers to the wrong route.
const char *const routes[] = {salesTrend, transactionsCount, customersCount, usersCount, topProducts};

Response ok(const QByteArray &body)
{
    return Response::json(200, body);
}

} // namespace

class TestDashboardProvider : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<ScriptedHttpServer> m_server;
    std::shared_ptr<MemoryPreferencesStore> m_store;
    std::shared_ptr<AuthProvider> m_auth;
    std::shared_ptr<ApiService> m_api;

    QString apiBaseUrl() const { return m_server->baseUrl() + "/api/v1"; }

    // Leaves the session holding token t-1, which fetch() later looks for in the Authorization
    // header. The server is cleared afterwards so that the login does not count among the requests
    // of a test.
    void logIn()
    {
        m_server->reply("POST", "/api/v1/auth/login",
                        ok(R"({"token":"t-1","userId":"u-1","organizationId":"org-1","expiresIn":3600})"));
        QVERIFY(QCoro::waitFor(m_auth->login("clerk", "secret1")));
        m_server->clear();
    }

    // Expects at least five answers, since the loop indexes the list without checking its size.
    // For example, answers[3] becomes the reply for the users count.
    void scriptAll(const QList<Response> &answers)
    {
        for (int i = 0; i < 5; ++i)
            m_server->reply("GET", routes[i], answers[i]);
    }

private slots:
    // The server comes first because both services take their base URL from it, and the
    // AuthProvider comes before the ApiService, which is built from a plain pointer to it.
    void init()
    {
        m_server = std::make_unique<ScriptedHttpServer>();
        QVERIFY(m_server->isListening());
        m_store = std::make_shared<MemoryPreferencesStore>();
        m_auth = StateObject::create<AuthProvider>(m_store, apiBaseUrl());
        m_api = std::make_shared<ApiService>(m_auth.get(), apiBaseUrl());
        logIn();
    }
    // Takes things down in the reverse order of init(), so the ApiService goes before the
    // AuthProvider it was given by plain pointer. A test may already have emptied m_api, as
    // replacedWhileFetching() does; resetting an empty pointer does nothing.
    void cleanup()
    {
        m_api.reset();
        m_auth.reset();
        m_server.reset();
    }

    // One fetch over the five answers: the figures read, the error and its
    // console line, and whether the session survived.
    void fetch_data()
    {
        QTest::addColumn<QList<Response>>("answers");
        QTest::addColumn<double>("sales");
        QTest::addColumn<qint64>("transactions");
        QTest::addColumn<qint64>("customers");
        // A prefix of the last console line. Left empty, it means that the fetch must end without
        // an error message.
        QTest::addColumn<QString>("failureLine");
        QTest::addColumn<bool>("loggedIn");

        // The second entry shows that only the first one is read: the expected figure is 1520, not
        // 1529.
        const Response sales = ok(R"({"data":[{"date":"today","totalSales":1520},{"totalSales":9}]})");
        const Response seven = ok(R"({"data":{"count":7}})");
        const Response fortyTwo = ok(R"({"data":{"count":42}})");
        // Answers the users count. Its 3 appears in no expected value, but the request still has
        // to succeed, as the row with the 404 shows.
        const Response anything = ok(R"({"data":{"count":3}})");
        const Response top = ok(R"({"data":[{"name":"Tea"}]})");
        const Response unauthorized = Response::json(401, R"({"message":"Token expired"})");

        QTest::newRow("figures read") << QList{sales, seven, fortyTwo, anything, top} << 1520.0
                                      << qint64(7) << qint64(42) << QString() << true;
        QTest::newRow("fractional sales") << QList{ok(R"({"data":[{"totalSales":123456.5}]})"), seven,
                                                   fortyTwo, anything, top}
                                          << 123456.5 << qint64(7) << qint64(42) << QString() << true;
        // Missing figures are not failures: an empty list, data of another shape, a null or an
        // absent count reads as 0 and leaves the error unset, in this row and the following ones.
        QTest::newRow("empty sales trend") << QList{ok(R"({"data":[]})"), seven, fortyTwo, anything, top}
                                           << 0.0 << qint64(7) << qint64(42) << QString() << true;
        QTest::newRow("sales trend data not a list")
            << QList{ok(R"({"data":{"totalSales":5}})"), seven, fortyTwo, anything, top} << 0.0
            << qint64(7) << qint64(42) << QString() << true;
        QTest::newRow("total sales null") << QList{ok(R"({"data":[{"totalSales":null}]})"), seven,
                                                   fortyTwo, anything, top}
                                          << 0.0 << qint64(7) << qint64(42) << QString() << true;
        QTest::newRow("customers data null") << QList{sales, seven, ok(R"({"data":null})"), anything, top}
                                             << 1520.0 << qint64(7) << qint64(0) << QString() << true;
        QTest::newRow("count absent") << QList{sales, ok(R"({"data":{}})"), fortyTwo, anything, top}
                                      << 1520.0 << qint64(0) << qint64(42) << QString() << true;
        // An empty body counts as missing data, unlike the "<html>" body further down, which is a
        // format error.
        QTest::newRow("empty bodies") << QList{ok(""), ok(""), ok(""), ok(""), ok("")} << 0.0
                                      << qint64(0) << qint64(0) << QString() << true;
        // Sales, transactions and customers are all answered well here, yet none is stored: with
        // one request failed, the figures stay at their initial 0. The text after "Exception: " is
        // the message of the 404 body.
        QTest::newRow("unread users count fails the fetch")
            << QList{sales, seven, fortyTwo, Response::json(404, R"({"message":"Route not found"})"), top}
            << 0.0 << qint64(0) << qint64(0) << "Exception: Route not found" << true;
        // Figures read before the unreadable one keep their new values.
        QTest::newRow("fractional count") << QList{sales, ok(R"({"data":{"count":7.0}})"), fortyTwo,
                                                   anything, top}
                                          << 1520.0 << qint64(0) << qint64(0) << "TypeError: " << true;
        // Sales are read first, so a failure there leaves transactions at 0 although 7 was
        // answered. In the next row the third answer is the bad one, and 1520 and 7 are already
        // stored.
        QTest::newRow("sales as text") << QList{ok(R"({"data":[{"totalSales":"1520"}]})"), seven,
                                                fortyTwo, anything, top}
                                       << 0.0 << qint64(0) << qint64(0) << "TypeError: " << true;
        QTest::newRow("answer is a list") << QList{sales, seven, ok("[1]"), anything, top} << 1520.0
                                          << qint64(7) << qint64(0) << "TypeError: " << true;
        QTest::newRow("not json") << QList{ok("<html>"), seven, fortyTwo, anything, top} << 0.0
                                  << qint64(0) << qint64(0) << "FormatException: " << true;
        // A 401 ends the session instead of setting an error: the message stays unset and isAuth()
        // turns false.
        QTest::newRow("all unauthorized") << QList{unauthorized, unauthorized, unauthorized,
                                                   unauthorized, unauthorized}
                                          << 0.0 << qint64(0) << qint64(0) << QString() << false;
    }
    void fetch()
    {
        QFETCH(QList<Response>, answers);
        QFETCH(double, sales);
        QFETCH(qint64, transactions);
        QFETCH(qint64, customers);
        QFETCH(QString, failureLine);
        QFETCH(bool, loggedIn);

        scriptAll(answers);
        auto provider = StateObject::create<DashboardProvider>(m_api);
        int notifications = 0;
        QList<bool> loadingSeen;
        // Records the loading flag as a listener sees it at each notification. The expected {true,
        // false} thus also fixes the count at two: one when the fetch starts, one when it ends.
        provider->addListener([&] {
            ++notifications;
            loadingSeen << provider->isLoading();
        });
        LogCapture log;

        QCoro::waitFor(provider->fetchDashboardMetrics());

        QCOMPARE(loadingSeen, (QList<bool>{true, false}));
        QCOMPARE(provider->todaysSales(), sales);
        QCOMPARE(provider->todaysTransactions(), transactions);
        QCOMPARE(provider->totalCustomers(), customers);
        QVERIFY(!provider->isLoading());
        if (failureLine.isEmpty()) {
            QCOMPARE(provider->errorMessage(), std::nullopt);
        } else {
            // The message is the same whatever went wrong; the cause shows only in the console
            // line checked next.
            QCOMPARE(provider->errorMessage(),
                     QString("Failed to load dashboard data. Please try again."));
            // Compared as a prefix because the rows leave the rest of a TypeError or
            // FormatException open. The emptiness test must come first, as last() needs a
            // non-empty list.
            QVERIFY2(!log.lines().isEmpty() && log.lines().last().startsWith(failureLine),
                     qPrintable(log.lines().join('\n')));
        }
        QCOMPARE(m_auth->isAuth(), loggedIn);

        // The two figures of the day are asked for "today"; the others carry no query.
        QCOMPARE(m_server->requestCount(), 5);
        for (const auto &request : m_server->requests()) {
            const bool ofToday = request.path == salesTrend || request.path == transactionsCount;
            QCOMPARE(request.rawQuery, ofToday ? QString("date=today") : QString());
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer t-1"));
        }
    }

    void allFiveInFlightBeforeAnyAnswer()
    {
        // With every answer held, a fetch that waited for one answer before sending the next
        // request would stop at one, and waitForRequests(5) below would fail.
        scriptAll({ok(R"({"data":[{"totalSales":10}]})").heldUntilReleased(),
                   ok(R"({"data":{"count":1}})").heldUntilReleased(),
                   ok(R"({"data":{"count":2}})").heldUntilReleased(),
                   ok("{}").heldUntilReleased(), ok("{}").heldUntilReleased()});
        auto provider = StateObject::create<DashboardProvider>(m_api);
        auto fetch = provider->fetchDashboardMetrics();

        QVERIFY(m_server->waitForRequests(5));
        QCOMPARE(m_server->heldCount(), 5);
        QVERIFY(provider->isLoading());
        QStringList paths;
        for (const auto &request : m_server->requests())
            paths << request.path;
        // Requests sent side by side may arrive in any order, so both lists are sorted before they
        // are compared.
        paths.sort();
        QStringList expected(std::begin(routes), std::end(routes));
        expected.sort();
        QCOMPARE(paths, expected);

        m_server->releaseAll();
        QCoro::waitFor(fetch);
        QCOMPARE(provider->todaysSales(), 10.0);
        QCOMPARE(provider->todaysTransactions(), 1);
        QCOMPARE(provider->totalCustomers(), 2);
    }

    // The failure reported is the first to happen, not the first in request order.
    void firstFailureInTimeIsReported()
    {
        const Response fine = ok("{}");
        // The sales trend comes first in request order but fails last, because its 400 is held;
        // the 404 of the users count arrives at once. Reporting by request order would log "sales
        // trend refused".
        scriptAll({Response::json(400, R"({"message":"sales trend refused"})").heldUntilReleased(), fine,
                   fine, Response::json(404, R"({"message":"users gone"})"), fine});
        auto provider = StateObject::create<DashboardProvider>(m_api);
        LogCapture log;
        auto fetch = provider->fetchDashboardMetrics();
        QVERIFY(m_server->waitForRequests(5));
        // Let the four unheld answers arrive and be handled before the held one.
        QTest::qWait(500);
        // One request has already failed by now, yet the fetch goes on until the last answer is
        // in.
        QVERIFY(provider->isLoading());
        QVERIFY(m_server->release());
        QCoro::waitFor(fetch);
        // Compares the whole log, so the later failure must not add a line of its own.
        QCOMPARE(log.lines(), QStringList{"Exception: users gone"});
    }

    // A failed fetch keeps the figures of the last good one; the next fetch
    // clears the error at its start.
    void failureKeepsFiguresAndRetryClearsError()
    {
        auto provider = StateObject::create<DashboardProvider>(m_api);
        scriptAll({ok(R"({"data":[{"totalSales":99.5}]})"), ok(R"({"data":{"count":3}})"),
                   ok(R"({"data":{"count":4}})"), ok("{}"), ok("{}")});
        QCoro::waitFor(provider->fetchDashboardMetrics());

        // These answers carry no figures, so storing them would overwrite 99.5, 3 and 4. The
        // checks below hold only if the failed users count keeps the other answers from being
        // stored.
        scriptAll({ok("{}"), ok("{}"), ok("{}"), Response::json(500, R"({"message":"down"})"), ok("{}")});
        QCoro::waitFor(provider->fetchDashboardMetrics());
        QVERIFY(provider->hasError());
        QCOMPARE(provider->todaysSales(), 99.5);
        QCOMPARE(provider->todaysTransactions(), 3);
        QCOMPARE(provider->totalCustomers(), 4);

        // One answer is held so that the retry stays unfinished while the cleared error and the
        // loading flag are checked.
        scriptAll({ok("{}").heldUntilReleased(), ok("{}"), ok("{}"), ok("{}"), ok("{}")});
        auto retry = provider->fetchDashboardMetrics();
        QVERIFY(!provider->hasError());
        QVERIFY(provider->isLoading());
        // The server counts requests over the whole test: three fetches of five make 15.
        QVERIFY(m_server->waitForRequests(15));
        m_server->releaseAll();
        QCoro::waitFor(retry);
        QVERIFY(!provider->hasError());
    }

    // A provider dropped by its owner while its requests are in flight stays
    // valid until the fetch ends, and is deleted afterwards.
    void replacedWhileFetching()
    {
        scriptAll({ok(R"({"data":[{"totalSales":10}]})").heldUntilReleased(), ok("{}"), ok("{}"),
                   ok("{}"), ok("{}")});
        auto provider = StateObject::create<DashboardProvider>(m_api);
        // Becomes null when the provider is deleted, so the test can observe the deletion without
        // keeping the provider alive.
        QPointer<DashboardProvider> watch = provider.get();
        int notifications = 0;
        provider->addListener([&] { ++notifications; });
        auto fetch = provider->fetchDashboardMetrics();
        // The first notification arrives before fetchDashboardMetrics() returns. The count must
        // still be 1 at the end, since a disposed provider no longer notifies its listeners.
        QCOMPARE(notifications, 1);

        provider->dispose();
        provider.reset();
        // Drops the test's own share of the ApiService too, so the running fetch cannot depend on
        // it.
        m_api.reset();
        QVERIFY(m_server->waitForRequests(5));
        m_server->releaseAll();
        QCoro::waitFor(fetch);
        QCOMPARE(notifications, 1);
        // Polls instead of checking once, because the deletion may need further turns of the event
        // loop after the fetch has ended.
        QTRY_VERIFY(watch.isNull());
    }
};

QTEST_GUILESS_MAIN(TestDashboardProvider)
#include "tst_dashboard_provider.moc"
