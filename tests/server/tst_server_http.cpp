// kelmora-server over real HTTP on 127.0.0.1: the same cases on SQLite and,
// when KELMORA_TEST_POSTGRES_URL is set, on PostgreSQL.
#include "server_process.h"
#include "storage/database.h"

#include <QtTest>

#include <QUuid>

#include <atomic>
#include <thread>

using namespace kelmora::test;

namespace {

// Password of both test users. initTestCase() creates alice in Shop A and bob in Shop B with it,
// starts one server process and logs both in; the tests then share that server, its database, the
// client and the two sessions, and so see what earlier tests left behind. cleanupTestCase() checks
// that this text never reached the server's log.
const std::string kPassword = "correct horse 1";

// What a login answer gives a test to work with. loginAs() returns it with empty strings when the
// login is refused, so an empty token is the sign of failure.
struct Shop {
    std::string token;
    std::string userId;
    std::string organizationId;
};

} // namespace

// QtTest can only carry a type in a data column once it is declared as a metatype; the rows below
// hold Json and std::string values.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(std::string)

class ServerHttpTest : public QObject {
    Q_OBJECT

public:
    explicit ServerHttpTest(Backend backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void cleanupTestCase();

    void login_data();
    void login();
    void tokenRequired();
    void errorAnswersAreJson_data();
    void errorAnswersAreJson();

    void productValidation_data();
    void productValidation();
    void productRoundTrip();
    void productListing();

    void customers();

    void saleRecorded();
    void saleRefusedChangesNothing_data();
    void saleRefusedChangesNothing();
    void saleFiguresAccepted_data();
    void saleFiguresAccepted();
    void concurrentSalesLowerStockExactly();
    void saleLinesKeepTheProductAsSold();

    void idempotentReplay_data();
    void idempotentReplay();
    void idempotencyKeyRules();
    void concurrentRepeatsStoreOneSale();
    void refusedRequestLeavesItsKeyFree();
    void oldKeysAreForgotten();

    void productVersions();

    void organisationIsolation_data();
    void organisationIsolation();

    // Has to stay the last test: QtTest runs the slots in the order they are declared, and this
    // one leaves bob unable to log in.
    void repeatedLoginFailuresAreSlowedDown();

private:
    // Does not check anything itself, so it also serves for logins that are meant to fail.
    Shop loginAs(const std::string &username, const std::string &password = kPassword);
    // Sends over the shared m_client. The token defaults to an empty string, as for the login and
    // /healthz requests; shop B's requests pass m_b.token here.
    Reply call(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt,
               const std::string &token = {})
    {
        return request(*m_client, method, path, body, token);
    }
    // The same with shop A's token filled in, plus optional extra headers such as Idempotency-Key
    // or If-Match. Tests that send from several threads make clients of their own instead.
    Reply callA(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt,
                const httplib::Headers &headers = {})
    {
        return request(*m_client, method, path, body, m_a.token, headers);
    }
    // The fields of extra are merged in last, so they replace top-level fields of the same name or
    // add new ones.
    Json saleOf(const std::string &productId, std::int64_t quantity, double price, const Json &extra = Json::object());
    std::string createProduct(const Shop &shop, const std::string &name, std::int64_t stock, double price = 2.5,
                              const Json &extra = Json::object());
    // Gives -1 when the product cannot be read. The server refuses negative stock, so -1 cannot be
    // mistaken for a real figure and the comparison in the test fails.
    std::int64_t stockOf(const std::string &productId);
    // All sales of shop A so far. Earlier tests leave sales behind, so tests compare the count
    // before and after instead of expecting a fixed number.
    std::int64_t salesCountA();

    Backend m_backend;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
    // Sessions opened once in initTestCase() and used to the end. bob's stays usable even when new
    // logins for him are refused.
    Shop m_a, m_b;
    // Ids of the records shop B gets in initTestCase(). The refusal and isolation tests aim shop
    // A's requests at them and then check that they are as before.
    std::string m_productB, m_customerB, m_saleB;
};

Shop ServerHttpTest::loginAs(const std::string &username, const std::string &password)
{
    // A refused login has no token field, so the status is looked at before the body is read.
    const Reply reply = call("POST", "/api/v1/auth/login", Json{{"username", username}, {"password", password}});
    if (reply.status != 200)
        return {};
    return {reply.body["token"].get<std::string>(), reply.body["userId"].get<std::string>(),
            reply.body["organizationId"].get<std::string>()};
}

std::string ServerHttpTest::createProduct(const Shop &shop, const std::string &name, std::int64_t stock, double price,
                                          const Json &extra)
{
    // The extra fields go in after the three required ones, so a caller can add a SKU or expiry
    // date and could also override the name, price or stock.
    Json body{{"name", name}, {"price", price}, {"stock", stock}};
    body.update(extra);
    const Reply reply = call("POST", "/api/v1/products", body, shop.token);
    // A warning, not a failed check: the helper returns a value, which the QtTest macros do not
    // allow. The caller receives an empty id and fails on its next use.
    if (reply.status != 201)
        qWarning() << "product not created:" << reply.status << reply.message().c_str();
    return reply.status == 201 ? reply.body["data"]["_id"].get<std::string>() : std::string();
}

// A sale that adds up: `quantity` units at `price`, paid exactly.
Json ServerHttpTest::saleOf(const std::string &productId, std::int64_t quantity, double price, const Json &extra)
{
    // The total is worked out from the arguments: saleOf(id, 2, 3.0) asks for 6.0. Neither tender,
    // change nor discount is sent, which the server accepts, as the "no tender sent" row shows.
    Json body{{"customerId", nullptr},
              {"transactionDate", "2026-03-04T05:06:07.000"},
              {"totalAmount", static_cast<double>(quantity) * price},
              {"paymentMethod", "Cash"},
              {"cartItems", Json::array({Json{{"productId", productId}, {"quantity", quantity}, {"priceAtSale", price}}})}};
    body.update(extra);
    return body;
}

std::int64_t ServerHttpTest::stockOf(const std::string &productId)
{
    const Reply reply = callA("GET", "/api/v1/products/" + productId);
    return reply.status == 200 ? reply.body["data"]["stock"].get<std::int64_t>() : -1;
}

std::int64_t ServerHttpTest::salesCountA()
{
    return callA("GET", "/api/v1/transactions/count").body["data"]["count"].get<std::int64_t>();
}

// If a check fails here QtTest runs none of the tests, so they can rely on both sessions and on
// shop B's records being there.
void ServerHttpTest::initTestCase()
{
    qInfo() << "backend:" << backendName(m_backend);
    m_database = std::make_unique<TestDatabase>(m_backend);
    // Each user gets an organisation of their own. The accounts are written to the database before
    // the server process starts on it.
    ServerProcess::addUser(m_database->url(), "Shop A", "alice", kPassword);
    ServerProcess::addUser(m_database->url(), "Shop B", "bob", kPassword);
    m_server = std::make_unique<ServerProcess>(m_database->url());
    QVERIFY2(m_server->listening(), qPrintable(m_server->errorOutput()));
    m_client = m_server->client();
    m_a = loginAs("alice");
    m_b = loginAs("bob");
    QVERIFY(!m_a.token.empty() && !m_b.token.empty());
    QVERIFY(m_a.organizationId != m_b.organizationId);

    // Shop B's records, which shop A must never see.
    m_productB = createProduct(m_b, "B secret product", 50);
    const Reply customer = call("POST", "/api/v1/customers", Json{{"name", "B customer"}}, m_b.token);
    QCOMPARE(customer.status, 201);
    m_customerB = customer.body["data"]["_id"].get<std::string>();
    // Two units at 2.5 make the 5.0 in totalAmount; the server refuses a sale whose total does not
    // match its lines. This has to remain shop B's only sale, since the isolation test counts
    // exactly one.
    const Reply sale = call("POST", "/api/v1/transactions",
                            Json{{"customerId", m_customerB},
                                 {"transactionDate", "2026-01-02T10:00:00.000"},
                                 {"totalAmount", 5.0},
                                 {"paymentMethod", "Cash"},
                                 {"cartItems", Json::array({Json{{"productId", m_productB}, {"quantity", 2}, {"priceAtSale", 2.5}}})}},
                            m_b.token);
    QCOMPARE(sale.status, 201);
    m_saleB = sale.body["data"]["_id"].get<std::string>();
}

void ServerHttpTest::cleanupTestCase()
{
    // The client's connection is closed before the server is told to end.
    m_client.reset();
    // initTestCase() may have failed before there was a server to stop.
    if (m_server) {
        // SIGTERM ends it cleanly, with exit code 0.
        QCOMPARE(m_server->terminate(), 0);
        // Read after the process has ended, so the log is complete.
        const QString log = m_server->errorOutput();
        // Finding a line that must be there proves the log was captured at all; without it the two
        // checks for absent text would also pass on an empty log.
        QVERIFY(log.contains("POST /api/v1/auth/login 200"));
        QVERIFY(!log.contains(QString::fromStdString(m_a.token)));
        QVERIFY(!log.contains(QString::fromStdString(kPassword)));
    }
    // The server goes before the database it works on.
    m_server.reset();
    m_database.reset();
}

void ServerHttpTest::login_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("status");
    // An empty message means that any non-empty text will do; only the 401 rows fix the wording.
    QTest::addColumn<QString>("message");
    const QString invalid = "Invalid username or password";
    QTest::newRow("valid") << Json{{"username", "alice"}, {"password", kPassword}}.dump() << 200 << QString();
    // Wrong password and unknown user must give the same status and the same words, so the answer
    // does not tell which names exist. Take care when adding rows like this one: five failures in
    // a row lock a user, as the last test shows, and alice is needed throughout.
    QTest::newRow("wrong password") << Json{{"username", "alice"}, {"password", "nope"}}.dump() << 401 << invalid;
    QTest::newRow("unknown user") << Json{{"username", "mallory"}, {"password", kPassword}}.dump() << 401 << invalid;
    // From here on the request itself is malformed, which is a 400 and not a failed login.
    QTest::newRow("password missing") << Json{{"username", "alice"}}.dump() << 400 << QString();
    QTest::newRow("password not text") << Json{{"username", "alice"}, {"password", 12345678}}.dump() << 400 << QString();
    QTest::newRow("array body") << std::string("[\"alice\"]") << 400 << QString();
    QTest::newRow("not json") << std::string("username=alice") << 400 << QString();
}

void ServerHttpTest::login()
{
    QFETCH(std::string, body);
    QFETCH(int, status);
    QFETCH(QString, message);
    // Sent as raw text, because some rows are not JSON and could not pass through a Json value.
    const Reply reply = requestRaw(*m_client, "POST", "/api/v1/auth/login", body);
    QCOMPARE(reply.status, status);
    if (status == 200) {
        QVERIFY(reply.body["token"].is_string());
        QCOMPARE(reply.body["token"].get<std::string>().size(), std::size_t(64));
        QCOMPARE(reply.body["userId"].get<std::string>(), m_a.userId);
        QCOMPARE(reply.body["organizationId"].get<std::string>(), m_a.organizationId);
        QVERIFY(reply.body["expiresIn"].is_number_integer());
        // In seconds. The shared server is started without --token-ttl, so this is its default.
        QCOMPARE(reply.body["expiresIn"].get<int>(), 3600);
        // Each login is a session of its own.
        QVERIFY(reply.body["token"].get<std::string>() != m_a.token);
    } else {
        QVERIFY(!reply.message().empty());
        if (!message.isEmpty())
            QCOMPARE(QString::fromStdString(reply.message()), message);
    }
}

void ServerHttpTest::tokenRequired()
{
    // The health check is the one request here that must work without a token.
    QCOMPARE(call("GET", "/healthz").status, 200);
    // Two ways to have no session: no token at all, and one of the right length, 64 characters,
    // that was never issued.
    for (const std::string &token : {std::string(), std::string(64, 'a')}) {
        const Reply reply = call("GET", "/api/v1/products", std::nullopt, token);
        QCOMPARE(reply.status, 401);
        QVERIFY(!reply.message().empty());
    }
    // An expired token is refused like an unknown one.
    ServerProcess shortLived(m_database->url(), {"--token-ttl", "1"});
    QVERIFY(shortLived.listening());
    auto client = shortLived.client();
    const Reply login = request(*client, "POST", "/api/v1/auth/login", Json{{"username", "alice"}, {"password", kPassword}});
    QCOMPARE(login.status, 200);
    QCOMPARE(login.body["expiresIn"].get<int>(), 1);
    const std::string token = login.body["token"].get<std::string>();
    // Proves that the token worked at first; otherwise the 401 below could have another cause. The
    // wait of 1500 ms then goes well past the lifetime of 1 second.
    QCOMPARE(request(*client, "GET", "/api/v1/customers", std::nullopt, token).status, 200);
    QTest::qWait(1500);
    QCOMPARE(request(*client, "GET", "/api/v1/customers", std::nullopt, token).status, 401);
}

void ServerHttpTest::errorAnswersAreJson_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("unknown route") << std::string("GET") << std::string("/api/v1/nothing") << std::string() << 404;
    // The route exists but the record does not, which has to look the same to the client as a
    // route that does not exist: a 404 with a message.
    QTest::newRow("unknown id") << std::string("GET") << std::string("/api/v1/transactions/none") << std::string() << 404;
    // The path is known and only the method is wrong, hence 405 and not 404.
    QTest::newRow("wrong method") << std::string("DELETE") << std::string("/api/v1/products") << std::string() << 405;
    QTest::newRow("wrong method on id") << std::string("POST") << std::string("/api/v1/customers/x") << std::string("{}") << 405;
    QTest::newRow("malformed json") << std::string("POST") << std::string("/api/v1/products") << std::string("{\"name\":") << 400;
    // 200,000 bytes in all, well below 1 MiB, so the size limit is not what refuses it. The
    // brackets balance; the point is that parsing 100,000 levels must end in an answer and not in
    // a crash.
    QTest::newRow("deeply nested") << std::string("POST") << std::string("/api/v1/products")
                                   << std::string(100000, '[') + std::string(100000, ']') << 400;
    // 1100 x 1024 is 1,126,400 characters, just over the 1,048,576 of 1 MiB.
    QTest::newRow("over 1 MiB") << std::string("POST") << std::string("/api/v1/products")
                                << "{\"name\":\"" + std::string(1100 * 1024, 'x') + "\"}" << 413;
}

void ServerHttpTest::errorAnswersAreJson()
{
    QFETCH(std::string, method);
    QFETCH(std::string, path);
    QFETCH(std::string, body);
    QFETCH(int, status);
    auto client = m_server->client(); // a 413 may close the connection
    // The valid token makes sure that the row's own mistake is what gets answered and not a
    // missing login.
    const Reply reply = requestRaw(*client, method, path, body, m_a.token);
    QCOMPARE(reply.status, status);
    QVERIFY2(!reply.message().empty(), "every error answer is a JSON object with a message");
    // Asked over the shared client, to show that the server survived the request.
    QCOMPARE(call("GET", "/healthz").status, 200);
}

void ServerHttpTest::productValidation_data()
{
    QTest::addColumn<Json>("body");
    QTest::addColumn<int>("status");
    // A body that is accepted as it stands. The price is a whole number on purpose: the answer
    // must still give it as a floating-point number.
    const Json good{{"name", "Tea"}, {"price", 10}, {"stock", 5}};
    // Copies the good body and changes one field, so a refusal can only come from that field.
    auto with = [&good](const char *key, const Json &value) {
        Json body = good;
        body[key] = value;
        return body;
    };
    QTest::newRow("minimal") << good << 201;
    // Sends _id, organizationId and images as well, which the client does not get to decide. The
    // sale goes through with 201, but the answer must hold a new id, shop A's organisation and
    // null images.
    QTest::newRow("all fields") << Json{{"_id", "mine"}, {"name", "Tea"}, {"price", 10.5}, {"stock", 0}, {"sku", "T-1"},
                                        {"category", "Drinks"}, {"description", "Green"}, {"attributes", {{"size", "L"}}},
                                        {"expiryDate", "2030-06-30T00:00:00.000Z"}, {"organizationId", "other"},
                                        {"images", Json::array({Json{{"url", "x"}, {"isPrimary", true}}})}}
                                << 201;
    QTest::newRow("blank name") << with("name", "   ") << 400;
    QTest::newRow("name missing") << Json{{"price", 1}, {"stock", 1}} << 400;
    QTest::newRow("price zero") << with("price", 0) << 400;
    QTest::newRow("price text") << with("price", "10") << 400;
    QTest::newRow("price huge") << with("price", 1e300) << 400;
    // Json writes this as 5.0, and a stock with a decimal point is refused even when its value is
    // whole.
    QTest::newRow("stock fractional") << with("stock", 5.0) << 400;
    QTest::newRow("stock negative") << with("stock", -1) << 400;
    // The largest unsigned 64-bit number, which does not fit a signed one; it must be refused and
    // not wrap round to -1.
    QTest::newRow("stock beyond 64 bits") << with("stock", 18446744073709551615ULL) << 400;
    QTest::newRow("attributes array") << with("attributes", Json::array()) << 400;
    QTest::newRow("expiry not a date") << with("expiryDate", "soon") << 400;
    // 2027 is not divisible by 4, so its February ends on the 28th. The text has the right form
    // and only the calendar rules it out.
    QTest::newRow("expiry on 29 February of a common year") << with("expiryDate", "2027-02-29T00:00:00.000Z") << 400;
    QTest::newRow("sku number") << with("sku", 12) << 400;
}

void ServerHttpTest::productValidation()
{
    QFETCH(Json, body);
    QFETCH(int, status);
    const Reply reply = callA("POST", "/api/v1/products", body);
    QCOMPARE(reply.status, status);
    if (status != 201) {
        QVERIFY(!reply.message().empty());
        return;
    }
    const Json &product = reply.body["data"];
    // The id is made by the server; the "mine" of the "all fields" row must not survive.
    QVERIFY(product["_id"].is_string() && product["_id"] != "mine");
    QCOMPARE(product["organizationId"].get<std::string>(), m_a.organizationId);
    QVERIFY(product["price"].is_number_float());
    QVERIFY(product["stock"].is_number_integer());
    QVERIFY(product["images"].is_null());
    QVERIFY(product["createdAt"].get<std::string>().ends_with("Z"));
    // Among the accepted rows only "all fields" has an expiry date, and it has attributes too, so
    // one condition covers both.
    if (body.contains("expiryDate")) {
        QCOMPARE(product["expiryDate"].get<std::string>(), std::string("2030-06-30T00:00:00.000Z"));
        QCOMPARE(product["attributes"], (Json{{"size", "L"}}));
    }
    // Removed again, so that the product lists of later tests are not affected.
    QCOMPARE(callA("DELETE", "/api/v1/products/" + product["_id"].get<std::string>()).status, 200);
}

void ServerHttpTest::productRoundTrip()
{
    const std::string id = createProduct(m_a, "Coffee", 7, 4.0, Json{{"expiryDate", "2031-01-01T00:00:00.000"}});
    QVERIFY(!id.empty());
    // A local date-time (no zone) comes back in the same form.
    QCOMPARE(callA("GET", "/api/v1/products/" + id).body["data"]["expiryDate"].get<std::string>(),
             std::string("2031-01-01T00:00:00.000"));

    // PUT replaces the whole product: an expiry date sent as null is cleared and does not keep its
    // old value.
    const Reply updated = callA("PUT", "/api/v1/products/" + id,
                                Json{{"_id", id}, {"name", "Coffee beans"}, {"price", 4.75}, {"stock", 9},
                                     {"sku", nullptr}, {"category", "Drinks"}, {"description", nullptr},
                                     {"attributes", nullptr}, {"expiryDate", nullptr}});
    QCOMPARE(updated.status, 200);
    QCOMPARE(updated.body["data"]["name"].get<std::string>(), std::string("Coffee beans"));
    QCOMPARE(updated.body["data"]["price"].get<double>(), 4.75);
    QVERIFY(updated.body["data"]["expiryDate"].is_null());

    // This endpoint sets the stock to the given number; it does not add to it. After 9 the product
    // has 3.
    QCOMPARE(callA("PUT", "/api/v1/products/" + id + "/stock", Json{{"stock", 3}}).status, 200);
    QCOMPARE(stockOf(id), 3);
    // Negative and fractional figures are refused as they are on creation, and the stock must
    // still be 3 afterwards.
    QCOMPARE(callA("PUT", "/api/v1/products/" + id + "/stock", Json{{"stock", -3}}).status, 400);
    QCOMPARE(callA("PUT", "/api/v1/products/" + id + "/stock", Json{{"stock", 2.0}}).status, 400);
    QCOMPARE(stockOf(id), 3);

    const Reply removed = callA("DELETE", "/api/v1/products/" + id);
    QCOMPARE(removed.status, 200);
    QVERIFY(!removed.message().empty());
    // A deleted product is gone for reading and for a second delete alike.
    QCOMPARE(callA("GET", "/api/v1/products/" + id).status, 404);
    QCOMPARE(callA("DELETE", "/api/v1/products/" + id).status, 404);
}

void ServerHttpTest::productListing()
{
    // 25 products of a fresh category; names sort as "Item 00" .. "Item 24".
    std::vector<std::string> ids;
    // Stock runs from 0 to 24, so the limit of 10 for low stock takes in Items 00 to 10, eleven of
    // them. The first three expired in 2001, the others run until 2099.
    for (int i = 0; i < 25; ++i) {
        char name[16];
        // Two digits with a leading zero make the order by name the same as the order by number.
        std::snprintf(name, sizeof name, "Item %02d", i);
        const Json extra{{"category", "Listing"},
                         {"expiryDate", i < 3 ? "2001-01-01T00:00:00.000Z" : "2099-01-01T00:00:00.000Z"}};
        ids.push_back(createProduct(m_a, name, i, 1.0, extra));
    }
    // This pair is chosen to trip a search that treats % and _ as wildcards: "100%" would then
    // find "1000" too, and the SKU "AP_1" would also stand for "AP01".
    createProduct(m_a, "ÄPFEL 100% natur", 40, 3.0, Json{{"sku", "AP_1"}});
    createProduct(m_a, "Apfel 1000 natur", 40, 3.0, Json{{"sku", "AP01"}});

    auto list = [this](const std::string &query) { return callA("GET", "/api/v1/products?" + query); };
    // Keeps the order of the answer, so the comparisons below check sorting as well as content.
    auto names = [](const Reply &reply) {
        QStringList out;
        for (const auto &p : reply.body["data"])
            out << QString::fromStdString(p["name"].get<std::string>());
        return out;
    };

    // Pages of 10 over the category: no repeats, no gaps, total given.
    QStringList seen;
    for (int page = 1; page <= 3; ++page) {
        // "listing" is found in the category, since the names do not contain it. The 25 products
        // fall into pages of 10, 10 and 5, while total stays at 25 on each page.
        const Reply reply = list("search=listing&limit=10&withTotal=true&page=" + std::to_string(page));
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body["total"].get<int>(), 25);
        QCOMPARE(reply.body["page"].get<int>(), page);
        seen += names(reply);
    }
    QCOMPARE(seen.size(), 25);
    QCOMPARE(seen.first(), QString("Item 00"));
    QCOMPARE(seen.last(), QString("Item 24"));
    // A page past the end is an empty list and not an error.
    QCOMPARE(list("search=listing&limit=10&page=4").body["data"].size(), std::size_t(0));
    // 25 match, but without a limit parameter the page stops at 20.
    QCOMPARE(list("search=LISTING").body["data"].size(), std::size_t(20)); // default limit

    // Case-insensitive beyond ASCII; % and _ are plain characters.
    QCOMPARE(names(list("search=%C3%A4pfel")), QStringList({"ÄPFEL 100% natur"}));
    // %25 is a percent sign in a URL. Read as a wildcard it would bring back the "1000" product as
    // well.
    QCOMPARE(names(list("search=100%25")), QStringList({"ÄPFEL 100% natur"}));
    // Matches through the SKU "AP_1", case ignored. As a wildcard the underscore would also match
    // the third letter of "Apfel".
    QCOMPARE(names(list("search=ap_")), QStringList({"ÄPFEL 100% natur"}));
    QCOMPARE(names(list("search=ap01")), QStringList({"Apfel 1000 natur"}));

    // An exact code: the SKU as stored, case and all; no pattern characters,
    // no other shop's products.
    createProduct(m_b, "B apple", 5, 3.0, Json{{"sku", "AP01"}});
    QCOMPARE(names(list("sku=AP01")), QStringList({"Apfel 1000 natur"}));
    QCOMPARE(names(list("sku=AP_1")), QStringList({"ÄPFEL 100% natur"}));
    // Both conditions have to hold; the word alone would find two products.
    QCOMPARE(names(list("search=natur&sku=AP01")), QStringList({"Apfel 1000 natur"}));
    // Near misses in turn: other case, a prefix, each of the two wildcard characters, a trailing
    // space, and a right SKU whose product does not match the search.
    for (const char *query : {"sku=ap01", "sku=AP0", "sku=AP0_", "sku=AP%25", "sku=AP01%20", "search=listing&sku=AP01"})
        QVERIFY2(list(query).body["data"].empty(), query);

    // Low stock: 10 or less; expired: expiry before now.
    QCOMPARE(list("search=listing&limit=100&isLowStock=true&withTotal=true").body["total"].get<int>(), 11);
    QCOMPARE(names(list("search=listing&isExpired=true")), QStringList({"Item 00", "Item 01", "Item 02"}));
    // All three expired items have stock of 0 to 2, so both filters together still give 3. Naming
    // isExpired twice must not upset the answer.
    QCOMPARE(list("search=listing&isExpired=true&isLowStock=true&isExpired=true&withTotal=true").body["total"].get<int>(), 3);

    // Bad parameters are refused and not replaced by defaults. A limit of 100 is used above, so
    // 101 is the first value too large, and an empty sku is an error and not a missing filter.
    for (const char *query : {"page=0", "page=x", "limit=0", "limit=101", "isLowStock=yes", "sku="}) {
        const Reply reply = list(query);
        QCOMPARE(reply.status, 400);
        QVERIFY(!reply.message().empty());
    }
    // The 25 items go, which keeps them out of the lists of later tests.
    for (const auto &id : ids)
        callA("DELETE", "/api/v1/products/" + id);
}

void ServerHttpTest::customers()
{
    const int before = callA("GET", "/api/v1/customers/count").body["data"]["count"].get<int>();
    // Sends spaces around the name and an empty organisation: the name must come back trimmed and
    // the organisation must be that of the token.
    const Reply created = callA("POST", "/api/v1/customers",
                                Json{{"organizationId", ""}, {"name", "  Zoe  "}, {"email", nullptr},
                                     {"phone", "555"}, {"address", nullptr}});
    QCOMPARE(created.status, 201);
    const Json &customer = created.body["data"];
    const std::string id = customer["_id"].get<std::string>();
    QCOMPARE(customer["name"].get<std::string>(), std::string("Zoe"));
    QCOMPARE(customer["organizationId"].get<std::string>(), m_a.organizationId);
    QVERIFY(customer["email"].is_null());
    QVERIFY(customer["createdAt"].is_string() && customer["updatedAt"].is_string());
    // Created after Zoe but listed before her, so the list below is seen to be ordered by name and
    // not by age.
    QCOMPARE(callA("POST", "/api/v1/customers", Json{{"name", "Adam"}}).status, 201);

    const Reply list = callA("GET", "/api/v1/customers");
    QCOMPARE(list.status, 200);
    // First and last place hold only as long as no earlier test leaves shop A a customer that
    // sorts before "Adam" or after "Zoe".
    QCOMPARE(list.body["data"].front()["name"].get<std::string>(), std::string("Adam"));
    QCOMPARE(list.body["data"].back()["name"].get<std::string>(), std::string("Zoe"));
    QCOMPARE(callA("GET", "/api/v1/customers/count").body["data"]["count"].get<int>(), before + 2);

    // Nothing is left of this name once the spaces are trimmed, so it counts as missing.
    QCOMPARE(callA("PUT", "/api/v1/customers/" + id, Json{{"name", " "}}).status, 400);
    QCOMPARE(callA("PUT", "/api/v1/customers/" + id, Json{{"name", "Zoe"}, {"email", 7}}).status, 400);
    // The phone number is left out and must be null afterwards: like that of a product, this PUT
    // replaces the whole record.
    const Reply updated = callA("PUT", "/api/v1/customers/" + id,
                                Json{{"organizationId", ""}, {"name", "Zoe Q"}, {"email", "z@example.com"}});
    QCOMPARE(updated.status, 200);
    QCOMPARE(updated.body["data"]["email"].get<std::string>(), std::string("z@example.com"));
    QVERIFY(updated.body["data"]["phone"].is_null());

    QCOMPARE(callA("DELETE", "/api/v1/customers/" + id).status, 200);
    // An update does not bring back a deleted customer.
    QCOMPARE(callA("PUT", "/api/v1/customers/" + id, Json{{"name", "Zoe"}}).status, 404);
}

void ServerHttpTest::saleRecorded()
{
    // Prices of 0.1 and 0.2 have no exact binary form, so the sums below also test the rounding to
    // cents.
    const std::string tea = createProduct(m_a, "Sale tea", 10, 0.1);
    const std::string cake = createProduct(m_a, "Sale cake", 10, 0.2);
    const Reply customer = callA("POST", "/api/v1/customers", Json{{"name", "Sale customer"}});
    const std::string customerId = customer.body["data"]["_id"].get<std::string>();
    // Both "today" figures go by the day a sale is stored: the sales below carry a fixed
    // transactionDate in 2026 and are still expected to count for the current day. The earlier
    // values are kept because the shop may already have sales.
    const auto countBefore = callA("GET", "/api/v1/transactions/count?date=today").body["data"]["count"].get<int>();
    const auto trendBefore = callA("GET", "/api/v1/reports/sales-trend?date=today").body["data"][0];

    // The body exactly as the client sends it.
    const Json body{{"organizationId", ""},
                    {"userId", "someone else"},
                    {"customerId", customerId},
                    {"transactionDate", "2026-03-04T05:06:07.890123"},
                    {"totalAmount", 0.7},
                    {"paymentMethod", "Cash"},
                    {"discount", 0.0},
                    {"amountTendered", 1.0},
                    {"changeAmount", 0.3},
                    {"cartItems", Json::array({Json{{"transactionId", ""}, {"productId", tea}, {"quantity", 3}, {"priceAtSale", 0.1}},
                                               Json{{"transactionId", nullptr}, {"productId", cake}, {"quantity", 2}, {"priceAtSale", 0.2}}})}};
    const Reply reply = callA("POST", "/api/v1/transactions", body);
    QCOMPARE(reply.status, 201);
    const Json &sale = reply.body["data"];
    const std::string saleId = sale["_id"].get<std::string>();
    // The body named an empty organisation and "someone else" as the user; both must be replaced
    // by what the token stands for.
    QCOMPARE(sale["organizationId"].get<std::string>(), m_a.organizationId);
    QCOMPARE(sale["userId"].get<std::string>(), m_a.userId);
    QCOMPARE(sale["customerId"].get<std::string>(), customerId);
    QCOMPARE(sale["customer"]["name"].get<std::string>(), std::string("Sale customer"));
    // The date comes back exactly as sent, with its six decimals and without a zone.
    QCOMPARE(sale["transactionDate"].get<std::string>(), std::string("2026-03-04T05:06:07.890123"));
    QCOMPARE(sale["totalAmount"].get<double>(), 0.7);
    QCOMPARE(sale["changeAmount"].get<double>(), 0.3);
    QCOMPARE(sale["items"].size(), std::size_t(2));
    // In the answer productId is no longer the plain id that was sent but an object describing the
    // product.
    const Json &line = sale["items"][0];
    QCOMPARE(line["transactionId"].get<std::string>(), saleId);
    QCOMPARE(line["organizationId"].get<std::string>(), m_a.organizationId);
    QCOMPARE(line["productId"]["_id"].get<std::string>(), tea);
    QCOMPARE(line["productId"]["name"].get<std::string>(), std::string("Sale tea"));
    QVERIFY(line["_id"].is_string());
    QVERIFY(line["quantity"].is_number_integer());
    QCOMPARE(line["priceAtSale"].get<double>(), 0.1);
    // Three of 10 teas and two of 10 cakes were sold.
    QCOMPARE(stockOf(tea), 7);
    QCOMPARE(stockOf(cake), 8);

    // A sale without customer: customerId null, no embedded customer.
    Json walkIn = body;
    walkIn["customerId"] = nullptr;
    walkIn["totalAmount"] = 0.1;
    // amountTendered is still the 1.0 copied from the first sale, so the change has to follow the
    // new total: 1.0 - 0.1 = 0.9.
    walkIn["changeAmount"] = 0.9;
    walkIn["cartItems"] = Json::array({Json{{"productId", tea}, {"quantity", 1}, {"priceAtSale", 0.1}}});
    const Reply second = callA("POST", "/api/v1/transactions", walkIn);
    QCOMPARE(second.status, 201);
    QVERIFY(second.body["data"]["customerId"].is_null());
    QVERIFY(!second.body["data"].contains("customer"));

    const Reply one = callA("GET", "/api/v1/transactions/" + saleId);
    QCOMPARE(one.status, 200);
    // Whole objects are compared: reading a sale later must give exactly what the POST answered,
    // embedded customer and lines included.
    QCOMPARE(one.body["data"], sale);
    const Reply all = callA("GET", "/api/v1/transactions");
    QCOMPARE(all.body["data"][0]["_id"], second.body["data"]["_id"]); // newest first
    // Both sales carry the same transactionDate, so that date cannot be what puts the second one
    // first.
    QCOMPARE(all.body["data"][1], sale);

    // Today's figures add up to the cent: 0.7 + 0.1.
    QCOMPARE(callA("GET", "/api/v1/transactions/count?date=today").body["data"]["count"].get<int>(), countBefore + 2);
    const Json trend = callA("GET", "/api/v1/reports/sales-trend?date=today").body["data"][0];
    QCOMPARE(trend["count"].get<int>(), trendBefore["count"].get<int>() + 2);
    // The expected value is rounded to cents as well, because adding 0.8 to the earlier total may
    // leave a tiny binary remainder.
    QCOMPARE(trend["totalSales"].get<double>(), std::round((trendBefore["totalSales"].get<double>() + 0.8) * 100) / 100);
    QCOMPARE(QString::fromStdString(trend["date"].get<std::string>()), QDate::currentDate().toString(Qt::ISODate));
    const Reply top = callA("GET", "/api/v1/reports/top-products");
    QCOMPARE(top.status, 200);
    // The report holds no more than five products however many were sold.
    QVERIFY(top.body["data"].size() <= 5);
    // Only alice belongs to shop A; bob must not be counted.
    QCOMPARE(callA("GET", "/api/v1/users/count").body["data"]["count"].get<int>(), 1);
}

void ServerHttpTest::saleRefusedChangesNothing_data()
{
    // Each row spoils a sound sale of two lines at 2.5 each. The changes are merged over the
    // second line and over the sale.
    QTest::addColumn<Json>("lineChange"); // applied to the second line
    QTest::addColumn<Json>("saleChange");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("figure"); // named by a 422 answer
    const Json none = Json::object();
    QTest::newRow("unknown product") << Json{{"productId", "nope"}} << none << 404 << QString();
    // "B" is a placeholder that the test swaps for the id of shop B's product. The answer must be
    // the same 404 as for an id that does not exist.
    QTest::newRow("other shop's product") << Json{{"productId", "B"}} << none << 404 << QString();
    QTest::newRow("quantity zero") << Json{{"quantity", 0}} << none << 400 << QString();
    QTest::newRow("quantity fractional") << Json{{"quantity", 1.0}} << none << 400 << QString();
    QTest::newRow("negative price") << Json{{"priceAtSale", -1}} << none << 400 << QString();
    // The test works the total out again as 2.5 + 1000 x 2.5 = 2502.5, so the figures agree and
    // only the stock of 5 stands in the way.
    QTest::newRow("more than in stock") << Json{{"quantity", 1000}} << none << 409 << QString();
    QTest::newRow("unknown customer") << none << Json{{"customerId", "nope"}} << 404 << QString();
    QTest::newRow("other shop's customer") << none << Json{{"customerId", "B"}} << 404 << QString();
    QTest::newRow("date not a date") << none << Json{{"transactionDate", "yesterday"}} << 400 << QString();
    QTest::newRow("no lines") << none << Json{{"cartItems", Json::array()}} << 400 << QString();
    QTest::newRow("total missing") << none << Json{{"totalAmount", nullptr}} << 400 << QString();
    // Figures that do not add up (the lines come to 5.00).
    QTest::newRow("total a cent short") << none << Json{{"totalAmount", 4.99}} << 422 << QString("totalAmount");
    QTest::newRow("total a cent over") << none << Json{{"totalAmount", 5.01}} << 422 << QString("totalAmount");
    // The lines now come to 2.50 + 2.51 = 5.01, while the total is held at 5.00 by the sale
    // change.
    QTest::newRow("line price off by a cent") << Json{{"priceAtSale", 2.51}} << Json{{"totalAmount", 5.0}} << 422 << QString("totalAmount");
    QTest::newRow("discount above the lines")
        << none << Json{{"discount", 5.01}, {"totalAmount", 0}} << 422 << QString("discount");
    // Taking away -1 from 5.00 does give 6.00, so the sum is right and the sign of the discount is
    // the only fault.
    QTest::newRow("discount negative") << none << Json{{"discount", -1}, {"totalAmount", 6.0}} << 422 << QString("discount");
    // The total stays at 5.00 where 4.00 is due.
    QTest::newRow("discount not deducted") << none << Json{{"discount", 1}} << 422 << QString("totalAmount");
    QTest::newRow("tender short") << none << Json{{"amountTendered", 4.99}, {"changeAmount", 0}} << 422 << QString("amountTendered");
    QTest::newRow("change wrong") << none << Json{{"amountTendered", 10}, {"changeAmount", 999}} << 422 << QString("changeAmount");
    // 10 - 5.00 leaves 5.00 to hand back; a single cent less is already refused.
    QTest::newRow("change a cent short") << none << Json{{"amountTendered", 10}, {"changeAmount", 4.99}} << 422 << QString("changeAmount");
    // Once a tender is given the change must be given too, and the next row shows that change
    // without a tender is refused as well.
    QTest::newRow("change missing") << none << Json{{"amountTendered", 10}} << 422 << QString("changeAmount");
    QTest::newRow("change without tender") << none << Json{{"changeAmount", 1}} << 422 << QString("changeAmount");
    // The lines come to 2.50 + 5 x 0.01 = 2.55. Tender and change are wrong too, but the answer
    // has to name the total.
    QTest::newRow("the measured sale") << Json{{"quantity", 5}, {"priceAtSale", 0.01}}
                                       << Json{{"totalAmount", 0.01}, {"amountTendered", 0}, {"changeAmount", 999}}
                                       << 422 << QString("totalAmount");
}

void ServerHttpTest::saleRefusedChangesNothing()
{
    QFETCH(Json, lineChange);
    QFETCH(Json, saleChange);
    QFETCH(int, status);
    QFETCH(QString, figure);
    // New products for each row, so the stock of 5 checked at the end does not depend on the rows
    // before.
    const std::string first = createProduct(m_a, "Refused first", 5);
    const std::string second = createProduct(m_a, "Refused second", 5);
    Json secondLine{{"productId", second}, {"quantity", 1}, {"priceAtSale", 2.5}};
    secondLine.update(lineChange);
    if (secondLine["productId"] == "B")
        secondLine["productId"] = m_productB;
    // The total adds up unless the row says otherwise.
    double total = 2.5;
    // Follows the changed line, so a row about quantity or price is not refused for its total
    // first. A quantity of 1000, for example, gives 2502.5.
    if (secondLine["quantity"].is_number() && secondLine["priceAtSale"].is_number())
        total += secondLine["quantity"].get<double>() * secondLine["priceAtSale"].get<double>();
    Json body{{"customerId", nullptr}, {"transactionDate", "2026-03-04T05:06:07.000"}, {"totalAmount", total},
              {"paymentMethod", "Cash"},
              {"cartItems", Json::array({Json{{"productId", first}, {"quantity", 1}, {"priceAtSale", 2.5}}, secondLine})}};
    // Merged last, so that a totalAmount set by the row wins over the computed one.
    body.update(saleChange);
    if (body["customerId"] == "B")
        body["customerId"] = m_customerB;
    const auto salesBefore = salesCountA();

    const Reply reply = callA("POST", "/api/v1/transactions", body);
    QCOMPARE(reply.status, status);
    QVERIFY(!reply.message().empty());
    // The figure is looked for in single quotes, as in 'totalAmount', so a message that merely
    // mentions the word does not pass.
    if (!figure.isEmpty())
        QVERIFY2(reply.message().find("'" + figure.toStdString() + "'") != std::string::npos, reply.message().c_str());
    QCOMPARE(salesCountA(), salesBefore);
    // The first line is in order in every row, so a server that lowered stock line by line without
    // undoing it would leave 4 here.
    QCOMPARE(stockOf(first), 5);
    QCOMPARE(stockOf(second), 5);
    // Shop B's product had 50 and sold 2 in initTestCase(). No row may move it from 48, not even
    // the one that tries to sell it from shop A.
    QCOMPARE(call("GET", "/api/v1/products/" + m_productB, std::nullopt, m_b.token).body["data"]["stock"].get<int>(), 48);
}

void ServerHttpTest::saleFiguresAccepted_data()
{
    QTest::addColumn<Json>("figures"); // over two lines: 3 x 0.10 and 2 x 19.99 (40.28)
    QTest::newRow("paid exactly") << Json{{"totalAmount", 40.28}, {"amountTendered", 40.28}, {"changeAmount", 0}};
    // 50 - 40.28 = 9.72.
    QTest::newRow("with change") << Json{{"totalAmount", 40.28}, {"amountTendered", 50}, {"changeAmount", 9.72}};
    QTest::newRow("no tender sent") << Json{{"totalAmount", 40.28}};
    // 40.28 - 3 = 37.28 to pay, and 40 - 37.28 = 2.72 change.
    QTest::newRow("discount") << Json{{"totalAmount", 37.28}, {"discount", 3}, {"amountTendered", 40}, {"changeAmount", 2.72}};
    // A discount may equal the lines, which makes a total of 0 valid; only a larger one is
    // refused.
    QTest::newRow("discount of everything") << Json{{"totalAmount", 0}, {"discount", 40.28}, {"amountTendered", 0}, {"changeAmount", 0}};
    // Binary fractions that are not exact still make whole cents.
    QTest::newRow("float noise") << Json{{"totalAmount", 0.1 * 3 + 19.99 * 2}, {"amountTendered", 40.3}, {"changeAmount", 40.3 - 40.28}};
}

void ServerHttpTest::saleFiguresAccepted()
{
    QFETCH(Json, figures);
    const std::string cheap = createProduct(m_a, "Figures cheap", 10, 0.1);
    const std::string dear = createProduct(m_a, "Figures dear", 10, 19.99);
    Json body{{"customerId", nullptr}, {"transactionDate", "2026-03-04T05:06:07.000"}, {"paymentMethod", "Cash"},
              {"cartItems", Json::array({Json{{"productId", cheap}, {"quantity", 3}, {"priceAtSale", 0.1}},
                                         Json{{"productId", dear}, {"quantity", 2}, {"priceAtSale", 19.99}}})}};
    // The body has no total of its own, so each row must supply one.
    body.update(figures);
    const Reply reply = callA("POST", "/api/v1/transactions", body);
    QVERIFY2(reply.status == 201, reply.message().c_str());
    // The stored total is in whole cents: the "float noise" row must come back as 40.28 whatever
    // small remainder was sent.
    QCOMPARE(reply.body["data"]["totalAmount"].get<double>(), std::round(figures["totalAmount"].get<double>() * 100) / 100);
    QCOMPARE(stockOf(cheap), 7);
    QCOMPARE(stockOf(dear), 8);
}

void ServerHttpTest::concurrentSalesLowerStockExactly()
{
    // 100 units are plenty for the 20 sales, so a refusal for lack of stock cannot hide a lost
    // update.
    const std::string id = createProduct(m_a, "Busy product", 100);
    const auto salesBefore = salesCountA();
    // Atomic because four threads add to it. They only count; the checks wait until all of them
    // are joined, as a failed QtTest check merely returns from the function it stands in.
    std::atomic<int> created{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, &id, &created] {
            auto client = m_server->client(); // one keep-alive connection each
            for (int i = 0; i < 5; ++i) {
                const Json body{{"customerId", nullptr}, {"transactionDate", "2026-03-04T05:06:07.000"},
                                {"totalAmount", 2.5}, {"paymentMethod", "Cash"},
                                {"cartItems", Json::array({Json{{"productId", id}, {"quantity", 1}, {"priceAtSale", 2.5}}})}};
                if (request(*client, "POST", "/api/v1/transactions", body, m_a.token).status == 201)
                    ++created;
            }
        });
    }
    for (auto &thread : threads)
        thread.join();
    QCOMPARE(created.load(), 20);
    // Each of the 4 x 5 sales takes one unit. Two sales that read the same stock and both wrote it
    // back would leave more than 80.
    QCOMPARE(stockOf(id), 80);
    QCOMPARE(salesCountA(), salesBefore + 20);
}

void ServerHttpTest::saleLinesKeepTheProductAsSold()
{
    const std::string id = createProduct(m_a, "Old name", 10, 3.0, Json{{"sku", "OLD-1"}});
    // Two units at 3.0, which leaves the stock of 8 that the update below sends back.
    const Reply sale = callA("POST", "/api/v1/transactions", saleOf(id, 2, 3.0));
    QCOMPARE(sale.status, 201);
    const std::string saleId = sale.body["data"]["_id"].get<std::string>();
    // Renamed, then deleted: the sale still shows what was sold.
    QCOMPARE(callA("PUT", "/api/v1/products/" + id, Json{{"name", "New name"}, {"price", 4}, {"stock", 8}, {"sku", "NEW"}}).status, 200);
    QCOMPARE(callA("DELETE", "/api/v1/products/" + id).status, 200);
    const Reply stored = callA("GET", "/api/v1/transactions/" + saleId);
    QCOMPARE(stored.status, 200);
    // Name, SKU and price are those at the time of sale, although the product was changed and then
    // deleted before this was read.
    const Json &product = stored.body["data"]["items"][0]["productId"];
    QCOMPARE(product["_id"].get<std::string>(), id);
    QCOMPARE(product["name"].get<std::string>(), std::string("Old name"));
    QCOMPARE(product["sku"].get<std::string>(), std::string("OLD-1"));
    QCOMPARE(product["price"].get<double>(), 3.0);
    QVERIFY(product["stock"].is_number_integer());
    QCOMPARE(product["organizationId"].get<std::string>(), m_a.organizationId);
}

void ServerHttpTest::idempotentReplay_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<Json>("body");
    QTest::addColumn<Json>("otherBody");
    // The two bodies differ in one field, here the price; that alone must make a repeated key
    // invalid.
    QTest::newRow("product") << std::string("products") << Json{{"name", "Keyed tea"}, {"price", 2}, {"stock", 5}}
                             << Json{{"name", "Keyed tea"}, {"price", 3}, {"stock", 5}};
    QTest::newRow("customer") << std::string("customers") << Json{{"name", "Keyed customer"}, {"phone", "1"}}
                              << Json{{"name", "Keyed customer"}, {"phone", "2"}};
    // Left empty because a sale needs the id of a product that exists; the test creates one and
    // fills in both bodies.
    QTest::newRow("sale") << std::string("transactions") << Json() << Json();
}

void ServerHttpTest::idempotentReplay()
{
    QFETCH(std::string, path);
    QFETCH(Json, body);
    QFETCH(Json, otherBody);
    std::string productId;
    if (path == "transactions") {
        productId = createProduct(m_a, "Keyed sale product", 10, 1.5);
        // Two units for the real request and one for the conflicting one. Both add up, so the
        // second can only be refused for its key.
        body = saleOf(productId, 2, 1.5);
        otherBody = saleOf(productId, 1, 1.5);
    }
    // Counts through the lists. Products are narrowed to "keyed" with the highest limit, because
    // earlier tests leave others behind and the default page holds only 20.
    auto count = [this, &path](const Shop &shop) {
        const std::string list = path == "products" ? "products?limit=100&search=keyed" : path;
        return call("GET", "/api/v1/" + list, std::nullopt, shop.token).body["data"].size();
    };
    const auto before = count(m_a);
    const auto beforeB = count(m_b);
    // Keys are stored in the database, so each one gets a random part; a row can then not meet a
    // key used before.
    const std::string key = "replay-" + path + "-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    const httplib::Headers keyed{{"Idempotency-Key", key}};

    const Reply first = callA("POST", "/api/v1/" + path, body, keyed);
    QCOMPARE(first.status, 201);
    // The header is absent on a first answer; the replay below is marked with "true".
    QCOMPARE(first.header("Idempotent-Replayed"), std::string());
    // The same request again, its keys in another order: the stored answer.
    Json reordered = Json::object();
    for (auto it = body.rbegin(); it != body.rend(); ++it)
        reordered[it.key()] = it.value();
    const Reply repeat = callA("POST", "/api/v1/" + path, reordered, keyed);
    QCOMPARE(repeat.status, 201);
    QCOMPARE(repeat.header("Idempotent-Replayed"), std::string("true"));
    // The whole answer is the same, id included, and the count shows that only one record was
    // made.
    QCOMPARE(repeat.body, first.body);
    QCOMPARE(count(m_a), before + 1);
    // 10 - 2 = 8; a repeat carried out as a second sale would leave 6.
    if (!productId.empty())
        QCOMPARE(stockOf(productId), 8);

    // The same key with another body, or at another endpoint: refused.
    const Reply other = callA("POST", "/api/v1/" + path, otherBody, keyed);
    QCOMPARE(other.status, 422);
    QVERIFY(!other.message().empty());
    // The body is valid for the other endpoint, so the 422 must come from the key, which is tied
    // to the endpoint of its first use.
    const Reply elsewhere = callA("POST", "/api/v1/" + std::string(path == "customers" ? "products" : "customers"),
                                  path == "customers" ? Json{{"name", "Keyed x"}, {"price", 1}, {"stock", 1}}
                                                      : Json{{"name", "Keyed x"}},
                                  keyed);
    QCOMPARE(elsewhere.status, 422);
    QCOMPARE(count(m_a), before + 1);

    // Another shop's key of the same text is its own (shop B's sales are
    // counted by the isolation test, so products and customers only).
    if (!productId.empty())
        return;
    // callA() would send shop A's token, so this request names shop B's itself. The key is word
    // for word the same.
    const Reply shopB = request(*m_client, "POST", "/api/v1/" + path, body, m_b.token, keyed);
    QCOMPARE(shopB.status, 201);
    QCOMPARE(shopB.header("Idempotent-Replayed"), std::string());
    QVERIFY(shopB.body["data"]["_id"] != first.body["data"]["_id"]);
    QCOMPARE(count(m_b), beforeB + 1);
    // Cleaned up because the isolation test expects shop B to have exactly one customer.
    call("DELETE", "/api/v1/" + path + "/" + shopB.body["data"]["_id"].get<std::string>(), std::nullopt, m_b.token);
}

void ServerHttpTest::idempotencyKeyRules()
{
    const Json customer{{"name", "Key rules"}};
    // One character too long, a control character inside, and a quoted key with nothing between
    // the quotes.
    for (const std::string &bad : {std::string(256, 'k'), std::string("tab\there"), std::string("\"\"")}) {
        const Reply reply = callA("POST", "/api/v1/customers", customer, {{"Idempotency-Key", bad}});
        QCOMPARE(reply.status, 400);
        // The body is valid, so the message must point at the header.
        QVERIFY(reply.message().find("Idempotency-Key") != std::string::npos);
    }
    // 255 characters; the quoted form of a structured field is the same key.
    const std::string longest(255, 'k');
    QCOMPARE(callA("POST", "/api/v1/customers", customer, {{"Idempotency-Key", longest}}).status, 201);
    // With its quotes this is 257 characters, but the limit of 255 applies to the key inside them.
    // It names the key stored just before, so the answer is a replay.
    const Reply quoted = callA("POST", "/api/v1/customers", customer, {{"Idempotency-Key", "\"" + longest + "\""}});
    QCOMPARE(quoted.status, 201);
    QCOMPARE(quoted.header("Idempotent-Replayed"), std::string("true"));
    // Without a key every request is a new record, as before.
    const auto id1 = callA("POST", "/api/v1/customers", customer).body["data"]["_id"];
    const auto id2 = callA("POST", "/api/v1/customers", customer).body["data"]["_id"];
    QVERIFY(id1 != id2);
}

void ServerHttpTest::concurrentRepeatsStoreOneSale()
{
    const std::string id = createProduct(m_a, "Repeated sale product", 100);
    const auto salesBefore = salesCountA();
    const Json body = saleOf(id, 3, 2.5);
    const httplib::Headers keyed{{"Idempotency-Key", "concurrent-repeat"}};
    // Two server processes on the one database: the keys live there.
    ServerProcess second(m_database->url());
    QVERIFY(second.listening());
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed.
    std::vector<Reply> replies(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < replies.size(); ++t) {
        threads.emplace_back([this, &second, &body, &keyed, &replies, t] {
            // Even numbers go to the first process and odd ones to the second, four requests each.
            auto client = t % 2 == 0 ? m_server->client() : second.client();
            // The token was issued by the first process and has to be valid at the second as well.
            replies[t] = request(*client, "POST", "/api/v1/transactions", body, m_a.token, keyed);
        });
    }
    for (auto &thread : threads)
        thread.join();
    int fresh = 0;
    for (const Reply &reply : replies) {
        QCOMPARE(reply.status, 201);
        QCOMPARE(reply.body["data"]["_id"], replies[0].body["data"]["_id"]);
        // An answer without the header is one that did the work itself. Of the eight exactly one
        // may be, and the other seven must hand back the same sale.
        fresh += reply.header("Idempotent-Replayed").empty() ? 1 : 0;
    }
    QCOMPARE(fresh, 1);
    QCOMPARE(salesCountA(), salesBefore + 1);
    // 100 - 3: the stock is lowered once, not eight times.
    QCOMPARE(stockOf(id), 97);
    QCOMPARE(second.terminate(), 0);
}

void ServerHttpTest::refusedRequestLeavesItsKeyFree()
{
    const std::string id = createProduct(m_a, "Scarce product", 1);
    const Json body = saleOf(id, 2, 2.5);
    const httplib::Headers keyed{{"Idempotency-Key", "refused-then-stocked"}};
    // Two units are asked for and one is there.
    QCOMPARE(callA("POST", "/api/v1/transactions", body, keyed).status, 409);
    QCOMPARE(callA("PUT", "/api/v1/products/" + id + "/stock", Json{{"stock", 5}}).status, 200);
    // Same key and same body. Had the 409 been stored under the key, it would be replayed now;
    // instead the sale goes through as new and 5 - 2 leaves 3.
    const Reply retried = callA("POST", "/api/v1/transactions", body, keyed);
    QCOMPARE(retried.status, 201);
    QCOMPARE(retried.header("Idempotent-Replayed"), std::string());
    QCOMPARE(stockOf(id), 3);
}

void ServerHttpTest::oldKeysAreForgotten()
{
    const Json customer{{"name", "Pruned key"}};
    const httplib::Headers keyed{{"Idempotency-Key", "kept-for-a-while"}};
    const Reply first = callA("POST", "/api/v1/customers", customer, keyed);
    QCOMPARE(first.status, 201);
    // Eight days pass; a server started with --idempotency-days 7 forgets it.
    kelmora::server::db::openDatabase(m_database->url())
        ->connect()
        ->execute("UPDATE idempotency_keys SET created_at = created_at - $1 WHERE idempotency_key = $2",
                  {std::int64_t(8) * 24 * 3600 * 1000000, std::string("kept-for-a-while")});
    // The key's time was moved back in the database by 8 x 24 x 3600 x 1,000,000 = 691,200,000,000
    // microseconds, one day more than this server keeps. A process of its own is needed because
    // the limit is set at the start.
    ServerProcess other(m_database->url(), {"--idempotency-days", "7"});
    QVERIFY(other.listening());
    auto client = other.client();
    const Reply later = request(*client, "POST", "/api/v1/customers", customer, m_a.token, keyed);
    QCOMPARE(later.status, 201);
    // No replay mark and a new id: the request was carried out again as if the key had never been
    // used.
    QCOMPARE(later.header("Idempotent-Replayed"), std::string());
    QVERIFY(later.body["data"]["_id"] != first.body["data"]["_id"]);
    QCOMPARE(other.terminate(), 0);
}

// Follows one product through its versions: 1 when created, 2 after the tagged update, 3 after a
// sale, 4 after a stock change, 5 and 6 after two more updates. Each write adds one and each
// refused write adds none, so a step put in between shifts all the numbers after it.
void ServerHttpTest::productVersions()
{
    const Reply created = callA("POST", "/api/v1/products", Json{{"name", "Versioned"}, {"price", 2}, {"stock", 10}});
    QCOMPARE(created.status, 201);
    const std::string id = created.body["data"]["_id"].get<std::string>();
    QCOMPARE(created.body["data"]["version"].get<int>(), 1);
    // The tag is the version in double quotes, which belong to the value.
    QCOMPARE(created.header("ETag"), std::string("\"1\""));
    const std::string path = "/api/v1/products/" + id;
    const Json edit{{"name", "Versioned"}, {"price", 2.5}, {"stock", 10}};

    // Fresh tag: written, version 2.
    const Reply fresh = callA("PUT", path, edit, {{"If-Match", "\"1\""}});
    QCOMPARE(fresh.status, 200);
    QCOMPARE(fresh.body["data"]["version"].get<int>(), 2);
    QCOMPARE(fresh.header("ETag"), std::string("\"2\""));
    // Stale tag: 412 with the product as it is, nothing written.
    for (const std::string &stalePath : {path, path + "/stock"}) {
        // One body serves both paths: the product update needs all three fields, and the stock is
        // there for the stock path.
        const Reply stale = callA("PUT", stalePath, Json{{"name", "Lost update"}, {"price", 9}, {"stock", 1}},
                                  {{"If-Match", "\"1\""}});
        QCOMPARE(stale.status, 412);
        QVERIFY(!stale.message().empty());
        // The refusal carries the current product and its tag, so a client can show what changed
        // and try again without another request.
        QCOMPARE(stale.body["data"]["version"].get<int>(), 2);
        QCOMPARE(stale.body["data"]["price"].get<double>(), 2.5);
        QCOMPARE(stale.header("ETag"), std::string("\"2\""));
    }
    // A sale is a write too.
    QCOMPARE(callA("POST", "/api/v1/transactions", saleOf(id, 4, 2.5)).status, 201);
    const Reply afterSale = callA("GET", path);
    // The sale raised the version, so a client that read the product before it now holds an
    // outdated tag.
    QCOMPARE(afterSale.body["data"]["version"].get<int>(), 3);
    QCOMPARE(afterSale.header("ETag"), std::string("\"3\""));
    // Tag 2 is from before the sale. The stock must stay at 10 - 4 = 6 and not be overwritten with
    // 4.
    QCOMPARE(callA("PUT", path + "/stock", Json{{"stock", 4}}, {{"If-Match", "\"2\""}}).status, 412);
    QCOMPARE(stockOf(id), 6);
    // The header may list several tags and one match is enough: 9 is wrong, but 3 is current.
    const Reply stock = callA("PUT", path + "/stock", Json{{"stock", 4}}, {{"If-Match", "\"9\", \"3\""}});
    QCOMPARE(stock.status, 200);
    QCOMPARE(stock.body["data"]["version"].get<int>(), 4);
    // "*" matches any version; without If-Match writes go through as before.
    QCOMPARE(callA("PUT", path, edit, {{"If-Match", "*"}}).body["data"]["version"].get<int>(), 5);
    QCOMPARE(callA("PUT", path, edit).body["data"]["version"].get<int>(), 6);
    // A weak tag never matches; a header that is no tag at all is a 400.
    QCOMPARE(callA("PUT", path, edit, {{"If-Match", "W/\"6\""}}).status, 412);
    // The product is at version 6, so this tag and the weak one above have the right number and
    // fail on their form alone; here the closing quote is missing.
    QCOMPARE(callA("PUT", path, edit, {{"If-Match", "\"6"}}).status, 400);
    // A product that does not exist is a 404, whatever tag is sent.
    QCOMPARE(callA("PUT", "/api/v1/products/none", edit, {{"If-Match", "\"1\""}}).status, 404);
}

void ServerHttpTest::organisationIsolation_data()
{
    QTest::addColumn<std::string>("method");
    QTest::addColumn<std::string>("path"); // {p}, {c}, {s}: shop B's product, customer, sale
    QTest::addColumn<Json>("body");
    // Complete and valid, so that the request cannot be turned away with a 400 before ownership
    // matters.
    const Json product{{"name", "Taken over"}, {"price", 1}, {"stock", 1}};
    QTest::newRow("get product") << std::string("GET") << std::string("/api/v1/products/{p}") << Json();
    QTest::newRow("update product") << std::string("PUT") << std::string("/api/v1/products/{p}") << product;
    QTest::newRow("set stock") << std::string("PUT") << std::string("/api/v1/products/{p}/stock") << Json{{"stock", 0}};
    QTest::newRow("delete product") << std::string("DELETE") << std::string("/api/v1/products/{p}") << Json();
    QTest::newRow("get customer") << std::string("GET") << std::string("/api/v1/customers/{c}") << Json();
    QTest::newRow("update customer") << std::string("PUT") << std::string("/api/v1/customers/{c}") << Json{{"name", "X"}};
    QTest::newRow("delete customer") << std::string("DELETE") << std::string("/api/v1/customers/{c}") << Json();
    QTest::newRow("get sale") << std::string("GET") << std::string("/api/v1/transactions/{s}") << Json();
}

void ServerHttpTest::organisationIsolation()
{
    QFETCH(std::string, method);
    QFETCH(std::string, path);
    QFETCH(Json, body);
    // Puts the real ids into the path. Each placeholder is three characters long, which is the
    // length given to replace().
    for (const auto &[key, id] : {std::pair{"{p}", m_productB}, {"{c}", m_customerB}, {"{s}", m_saleB}}) {
        if (const auto at = path.find(key); at != std::string::npos)
            path.replace(at, 3, id);
    }
    // A null body in the table means that the request is sent without one.
    const Reply foreign = callA(method, path, body.is_null() ? std::nullopt : std::optional<Json>(body));
    // The same answer as for an unknown id and not a 403, which would confirm that the record
    // exists.
    QCOMPARE(foreign.status, 404);
    QVERIFY(!foreign.message().empty());

    // Shop B's records are untouched and A's lists never show them.
    QCOMPARE(call("GET", "/api/v1/products/" + m_productB, std::nullopt, m_b.token).body["data"]["name"].get<std::string>(),
             std::string("B secret product"));
    QCOMPARE(call("GET", "/api/v1/customers/" + m_customerB, std::nullopt, m_b.token).status, 200);
    QCOMPARE(call("GET", "/api/v1/transactions/" + m_saleB, std::nullopt, m_b.token).status, 200);
    // The product search asks for "secret", the very word in shop B's product name, with the
    // highest limit, so a leak would show up on this page.
    const std::string lists[] = {"/api/v1/products?limit=100&search=secret", "/api/v1/customers", "/api/v1/transactions"};
    for (const auto &list : lists) {
        // The whole answer is searched as text, so a foreign name or organisation id is found in
        // whatever field it appears.
        const std::string text = callA("GET", list).body.dump();
        QVERIFY2(text.find(m_b.organizationId) == std::string::npos, list.c_str());
        QVERIFY2(text.find("B secret") == std::string::npos && text.find("B customer") == std::string::npos, list.c_str());
    }
    // Still the single sale and the single customer from initTestCase(). Any test that adds one to
    // shop B has to remove it again or these counts fail.
    QCOMPARE(call("GET", "/api/v1/transactions/count", std::nullopt, m_b.token).body["data"]["count"].get<int>(), 1);
    QCOMPARE(call("GET", "/api/v1/customers/count", std::nullopt, m_b.token).body["data"]["count"].get<int>(), 1);
}

void ServerHttpTest::repeatedLoginFailuresAreSlowedDown()
{
    // loginAs() turns each refusal into an empty token, so the loop does not depend on the status
    // of the single attempts.
    for (int i = 0; i < 5; ++i)
        QCOMPARE(loginAs("bob", "wrong password").token, std::string());
    // Locked now, even with the right password; the answer says for how long.
    const Reply locked = call("POST", "/api/v1/auth/login", Json{{"username", "bob"}, {"password", kPassword}});
    // The password is right this time, so the 429 shows that the lock is checked regardless of it.
    QCOMPARE(locked.status, 429);
    QVERIFY(locked.message().find("Try again in") != std::string::npos);
    // Other users are not affected.
    QVERIFY(!loginAs("alice").token.empty());
}

int main(int argc, char **argv)
{
    // QtTest needs an application object for its event loop, which qWait() in the token test runs.
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerHttpTest>(argc, argv);
}

#include "tst_server_http.moc"
