// A till whose answer is lost retries the sale with the same Idempotency-Key:
// the sale is stored exactly once, also when the server is killed (SIGKILL)
// between the two tries. On SQLite and, when KELMORA_TEST_POSTGRES_URL is
// set, on PostgreSQL.
#include "server_process.h"
#include "storage/database.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelmora::test;
namespace db = kelmora::server::db;

namespace {

const std::string kPassword = "lost answers 1";

// Sends one whole HTTP request and closes the connection without reading
// the answer, as a till whose network drops right after sending.
bool sendAndHangUp(int port, const std::string &request)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool sent = ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    for (std::size_t done = 0; sent && done < request.size();) {
        const auto n = ::send(fd, request.data() + done, request.size() - done, MSG_NOSIGNAL);
        sent = n > 0;
        done += sent ? static_cast<std::size_t>(n) : 0;
    }
    ::close(fd);
    return sent;
}

std::int64_t salesIn(const std::string &url)
{
    return db::openDatabase(url)->connect()->query("SELECT COUNT(*) FROM sales").at(0).integer(0);
}

} // namespace

class ServerLostAnswersTest : public QObject {
    Q_OBJECT

public:
    explicit ServerLostAnswersTest(Backend backend) : m_backend(backend) {}

private slots:
    void retriedSaleIsStoredOnce_data();
    void retriedSaleIsStoredOnce();

private:
    Backend m_backend;
};

void ServerLostAnswersTest::retriedSaleIsStoredOnce_data()
{
    QTest::addColumn<QString>("kill"); // "", "at once", "after commit"
    QTest::newRow("server keeps running") << QString();
    QTest::newRow("SIGKILL right after sending") << QString("at once");
    QTest::newRow("SIGKILL after the sale was stored") << QString("after commit");
}

void ServerLostAnswersTest::retriedSaleIsStoredOnce()
{
    QFETCH(QString, kill);
    TestDatabase database(m_backend);
    ServerProcess::addUser(database.url(), "Lost Shop", "till", kPassword);
    auto server = std::make_unique<ServerProcess>(database.url());
    QVERIFY(server->listening());
    auto client = server->client();
    const Reply login = request(*client, "POST", "/api/v1/auth/login", Json{{"username", "till"}, {"password", kPassword}});
    QCOMPARE(login.status, 200);
    const std::string token = login.body["token"].get<std::string>();
    const Reply product = request(*client, "POST", "/api/v1/products",
                                  Json{{"name", "Lost tea"}, {"price", 2.5}, {"stock", 10}}, token);
    QCOMPARE(product.status, 201);
    const std::string productId = product.body["data"]["_id"].get<std::string>();

    const Json sale{{"customerId", nullptr},
                    {"transactionDate", "2026-03-04T05:06:07.000"},
                    {"totalAmount", 7.5},
                    {"paymentMethod", "Cash"},
                    {"amountTendered", 10},
                    {"changeAmount", 2.5},
                    {"cartItems", Json::array({Json{{"productId", productId}, {"quantity", 3}, {"priceAtSale", 2.5}}})}};
    const std::string body = sale.dump();
    const std::string key = "till-7-sale-42";
    const std::string raw = "POST /api/v1/transactions HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token
                            + "\r\nContent-Type: application/json\r\nIdempotency-Key: " + key
                            + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    QVERIFY(sendAndHangUp(server->port(), raw));

    if (kill == "after commit")
        QTRY_COMPARE_WITH_TIMEOUT(salesIn(database.url()), 1, 30000);
    if (!kill.isEmpty()) {
        server->kill();
        server = std::make_unique<ServerProcess>(database.url());
        QVERIFY(server->listening());
        client = server->client();
    }

    // The till tries again with the same key, and once more.
    const httplib::Headers keyed{{"Idempotency-Key", key}};
    const Reply retry = request(*client, "POST", "/api/v1/transactions", sale, token, keyed);
    QCOMPARE(retry.status, 201);
    if (kill == "after commit")
        QCOMPARE(retry.header("Idempotent-Replayed"), std::string("true"));
    const Reply again = request(*client, "POST", "/api/v1/transactions", sale, token, keyed);
    QCOMPARE(again.status, 201);
    QCOMPARE(again.header("Idempotent-Replayed"), std::string("true"));
    QCOMPARE(again.body["data"]["_id"], retry.body["data"]["_id"]);

    // Whichever try stored it, the sale is there once and the stock moved once
    // (a first try still running when the count is taken would only replay).
    QCOMPARE(salesIn(database.url()), 1);
    const Reply stock = request(*client, "GET", "/api/v1/products/" + productId, std::nullopt, token);
    QCOMPARE(stock.body["data"]["stock"].get<int>(), 7);
    QCOMPARE(server->terminate(), 0);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerLostAnswersTest>(argc, argv);
}

#include "tst_server_lost_answers.moc"
