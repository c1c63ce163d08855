// Several kelmora-server processes on one PostgreSQL database, as behind a
// load balancer: the login lock, the stock and the readiness answer hold
// across them.
#include "server_process.h"

#include <QtTest>

#include <atomic>
#include <thread>

using namespace kelmora::test;

namespace {

// Starts two server processes on one fresh PostgreSQL database for each test and sends related
// requests to both. What one process learns, such as failed logins, sales or a stored answer, must
// show in the other, and the database is the only thing these tests give them in common. init()
// builds the database, the users and then the servers, and cleanup() takes them down with the
// servers first. Without a PostgreSQL the tests are skipped.
constexpr const char *kPassword = "cluster test password";

// Answers the whole reply, since the lock test needs the status and the message and not only a
// token.
Reply login(httplib::Client &client, const std::string &username, const std::string &password)
{
    return request(client, "POST", "/api/v1/auth/login", Json{{"username", username}, {"password", password}});
}

} // namespace

class ServerClusterTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void loginLockHoldsOnBoth();
    void salesThroughBothLowerStockExactly();
    void idempotentRetryOnTheOtherProcess();
    void readinessFollowsTheDatabase();

private:
    // Held by pointers, so that init() can build a fresh set for each test and
    // readinessFollowsTheDatabase can drop the database early.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<ServerProcess> m_first, m_second;
};

void ServerClusterTest::init()
{
    if (qEnvironmentVariableIsEmpty("KELMORA_TEST_POSTGRES_URL"))
        QSKIP("KELMORA_TEST_POSTGRES_URL is not set (tests/support/with-services starts a PostgreSQL)");
    m_database = std::make_unique<TestDatabase>(Backend::Postgres);
    // Both users are stored before a server starts; ben is the one whose login must stay open
    // while anna is locked.
    ServerProcess::addUser(m_database->url(), "Shop", "anna", kPassword);
    ServerProcess::addUser(m_database->url(), "Shop", "ben", kPassword);
    m_first = std::make_unique<ServerProcess>(m_database->url());
    m_second = std::make_unique<ServerProcess>(m_database->url());
    QVERIFY(m_first->listening() && m_second->listening());
}

void ServerClusterTest::cleanup()
{
    // The servers end before their database is dropped. Resetting an empty pointer does nothing,
    // so this also works when the test has already dropped the database.
    m_first.reset();
    m_second.reset();
    m_database.reset();
}

void ServerClusterTest::loginLockHoldsOnBoth()
{
    auto a = m_first->client();
    auto b = m_second->client();
    // Five wrong passwords spread over both processes (3 + 2): each alone
    // saw fewer than the limit.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(login(i % 2 == 0 ? *a : *b, "anna", "wrong password").status, 401);
    // The password is right this time, so a 429 from each process shows that both count the
    // failures of the other.
    for (auto *client : {a.get(), b.get()}) {
        const Reply locked = login(*client, "anna", kPassword);
        QCOMPARE(locked.status, 429);
        QVERIFY(locked.message().find("Try again in") != std::string::npos);
    }
    // Another name is not affected, on either process.
    QCOMPARE(login(*a, "ben", kPassword).status, 200);
    QCOMPARE(login(*b, "ben", kPassword).status, 200);
}

void ServerClusterTest::salesThroughBothLowerStockExactly()
{
    auto a = m_first->client();
    const std::string token = login(*a, "anna", kPassword).body["token"].get<std::string>();
    const Reply product = request(*a, "POST", "/api/v1/products", Json{{"name", "Tea"}, {"price", 2.5}, {"stock", 100}}, token);
    QCOMPARE(product.status, 201);
    const std::string id = product.body["data"]["_id"].get<std::string>();

    std::atomic<int> created{0};
    std::vector<std::thread> tills;
    for (int t = 0; t < 8; ++t) {
        // Even tills use the first process and odd ones the second; t is captured by value because
        // the loop changes it.
        tills.emplace_back([&, t] {
            auto client = (t % 2 == 0 ? m_first : m_second)->client(); // a token works on both
            for (int i = 0; i < 5; ++i) {
                const Json sale{{"customerId", nullptr}, {"transactionDate", "2026-12-14T10:00:00.000"},
                                {"totalAmount", 5.0}, {"paymentMethod", "Cash"},
                                {"cartItems", Json::array({Json{{"productId", id}, {"quantity", 2}, {"priceAtSale", 2.5}}})}};
                // Only counts here; a QCOMPARE would leave the lambda and not the test, so the
                // total is checked after the join.
                if (request(*client, "POST", "/api/v1/transactions", sale, token).status == 201)
                    ++created;
            }
        });
    }
    for (auto &till : tills)
        till.join();
    // 8 tills with 5 sales each make 40.
    QCOMPARE(created.load(), 40);
    auto b = m_second->client();
    // 40 sales of 2 pieces take 80 from the stock of 100. If two processes read the same stock and
    // both wrote their own result, more than 20 would be left.
    QCOMPARE(request(*b, "GET", "/api/v1/products/" + id, std::nullopt, token).body["data"]["stock"].get<int>(), 20);
    QCOMPARE(request(*a, "GET", "/api/v1/transactions/count", std::nullopt, token).body["data"]["count"].get<int>(), 40);
}

// A till whose answer got lost retries the sale; the balancer sends the
// retry to the other process, which answers with the stored sale.
void ServerClusterTest::idempotentRetryOnTheOtherProcess()
{
    auto a = m_first->client();
    auto b = m_second->client();
    const std::string token = login(*a, "anna", kPassword).body["token"].get<std::string>();
    const Reply product = request(*a, "POST", "/api/v1/products", Json{{"name", "Tea"}, {"price", 2.5}, {"stock", 10}}, token);
    QCOMPARE(product.status, 201);
    const std::string id = product.body["data"]["_id"].get<std::string>();
    const Json sale{{"customerId", nullptr}, {"transactionDate", "2026-12-14T10:00:00.000"}, {"totalAmount", 7.5},
                    {"paymentMethod", "Cash"},
                    {"cartItems", Json::array({Json{{"productId", id}, {"quantity", 3}, {"priceAtSale", 2.5}}})}};
    // Both requests carry the same key and the same sale; the key is what marks the second as a
    // retry.
    const httplib::Headers keyed{{"Idempotency-Key", "till-1-sale-42"}};
    const Reply first = request(*a, "POST", "/api/v1/transactions", sale, token, keyed);
    QCOMPARE(first.status, 201);
    const Reply retry = request(*b, "POST", "/api/v1/transactions", sale, token, keyed);
    QCOMPARE(retry.status, 201);
    // The retry answers 201 like the first, so only this header and the equal id tell a stored
    // answer from a new sale.
    QCOMPARE(retry.header("Idempotent-Replayed"), std::string("true"));
    QCOMPARE(retry.body["data"]["_id"], first.body["data"]["_id"]);
    QCOMPARE(request(*b, "GET", "/api/v1/transactions/count", std::nullopt, token).body["data"]["count"].get<int>(), 1);
    // One sale of 3 leaves 7 of 10; a retry that was booked again would leave 4.
    QCOMPARE(request(*a, "GET", "/api/v1/products/" + id, std::nullopt, token).body["data"]["stock"].get<int>(), 7);
}

void ServerClusterTest::readinessFollowsTheDatabase()
{
    auto a = m_first->client();
    // Neither readiness nor health needs a token, so the test does not log in.
    const Reply ready = request(*a, "GET", "/readyz");
    QCOMPARE(ready.status, 200);
    QCOMPARE(ready.body["status"].get<std::string>(), std::string("ready"));
    QCOMPARE(request(*a, "GET", "/healthz").status, 200);

    m_database.reset(); // drops the database under the running servers
    const Reply unready = request(*a, "GET", "/readyz");
    // /readyz has to ask the database at the time of the request; an answer remembered from the
    // start would still be 200.
    QCOMPARE(unready.status, 503);
    QCOMPARE(unready.body["status"].get<std::string>(), std::string("unavailable"));
    // Health does not depend on the database, so a lost database makes the process unready but not
    // dead.
    QCOMPARE(request(*a, "GET", "/healthz").status, 200); // alive all the same
}

QTEST_GUILESS_MAIN(ServerClusterTest)
#include "tst_server_cluster.moc"
