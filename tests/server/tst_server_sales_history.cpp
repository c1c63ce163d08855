// The sales history of kelmora-server over real HTTP: pages of sales, the
// unpaged listing streamed, and the sales summary, on SQLite and, when
// KELMORA_TEST_POSTGRES_URL is set, on PostgreSQL. Moments are set straight
// in the database where a case needs sales of the same moment or of a past
// day.
#include "server_process.h"

#include "storage/database.h"

#include <QUrl>
#include <QtTest>

#include <algorithm>

using namespace kelmora::test;
namespace db = kelmora::server::db;

namespace {

// Fills a shop with sales of known order and amounts, then compares what the HTTP endpoints answer
// with rows read straight from the database. m_client talks to the server process, while m_sql
// reads and rewrites the same database beside it, and storedNewestFirst() turns its rows into the
// expected listing. The data is set up once and kept, so the slots build on each other and need
// their declared order: one listing test grows the shop to over a thousand sales, the next one
// needs that many, and the summary test later moves five of them to a past day.
const std::string kPassword = "correct horse 1";
// Not a multiple of kSameMoment: 130 sales make 18 groups of 7 and a last one of 4, so pages of
// that size end with a short one.
constexpr int kSales = 130;
// Sales i and i+1, ... share a moment in groups of this size.
constexpr int kSameMoment = 7;

// A row of sales, reduced to what the tests compare. createdAt counts microseconds since the
// epoch, the unit in which the summary test writes it.
struct StoredSale {
    std::string id;
    std::int64_t createdAt = 0;
    std::int64_t totalCents = 0;
};

} // namespace

// Lets std::string be the column type of the bad parameter rows. Qt needs this outside any
// namespace and before addColumn or QFETCH uses the type.
Q_DECLARE_METATYPE(std::string)

class ServerSalesHistoryTest : public QObject {
    Q_OBJECT

public:
    explicit ServerSalesHistoryTest(Backend backend) : m_backend(backend) {}

private slots:
    // Qt Test calls initTestCase() before the first test and cleanupTestCase() after the last one,
    // also when the setup failed.
    void initTestCase();
    void cleanupTestCase();

    void pagesWalkEverySaleOnce_data();
    void pagesWalkEverySaleOnce();
    void saleRecordedWhilePaging();
    void unpagedListingIsStreamedWhole();
    void streamedListingsOnOneConnectionAndLeftEarly();
    void summaryMatchesStoredSales();
    void badParameters_data();
    void badParameters();
    void oddIdsListed();

private:
    // Asks as the user of the shop under test. Requests for the other shop go through request()
    // with m_otherToken.
    Reply get(const std::string &path) { return request(*m_client, "GET", path, std::nullopt, m_token); }
    std::string recordSale(std::int64_t cents, const std::optional<std::string> &customerId);
    // The shop's sales as stored, in the order the listing must give.
    std::vector<StoredSale> storedNewestFirst();
    static std::vector<std::string> idsOf(const Json &sales);

    Backend m_backend;
    // Declared in the order in which they depend on each other. Members are destroyed in reverse,
    // so the client and server go before the direct connection, and the database goes last, even
    // if cleanupTestCase() stops early.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<db::Database> m_direct;
    std::unique_ptr<db::Connection> m_sql;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
    // The session and organization of the shop under test, and the session of a second shop whose
    // sale must stay out of the first one's answers.
    std::string m_token, m_organizationId, m_otherToken;
    std::string m_productId;
    std::vector<std::string> m_customerIds;
    // Names by customer id, to check the customer that a listed sale carries.
    std::map<std::string, std::string> m_customerNames;
};

// Records a sale over HTTP and returns its id, or an empty string after a warning when the server
// refuses it; callers have to check for that. The first line carries the whole amount, the second
// has quantity 2 at price 0, so 138 cents give a total of 1.38. The quantities 1 and 2 tell the
// lines apart when their order is tested.
std::string ServerSalesHistoryTest::recordSale(std::int64_t cents, const std::optional<std::string> &customerId)
{
    const double amount = double(cents) / 100.0;
    const Json body{{"customerId", customerId ? Json(*customerId) : Json(nullptr)},
                    {"transactionDate", "2026-05-06T07:08:09.000"},
                    {"totalAmount", amount},
                    {"paymentMethod", "Cash"},
                    {"cartItems", Json::array({Json{{"productId", m_productId}, {"quantity", 1}, {"priceAtSale", amount}},
                                               Json{{"productId", m_productId}, {"quantity", 2}, {"priceAtSale", 0}}})}};
    const Reply reply = request(*m_client, "POST", "/api/v1/transactions", body, m_token);
    if (reply.status != 201)
        qWarning() << "sale not recorded:" << reply.status << reply.message().c_str();
    return reply.status == 201 ? reply.body["data"]["_id"].get<std::string>() : std::string();
}

// Sorts here and not in SQL, so the expected order comes from comparing ids byte by byte and does
// not follow the collation of the database.
std::vector<StoredSale> ServerSalesHistoryTest::storedNewestFirst()
{
    std::vector<StoredSale> sales;
    for (const auto &row : m_sql->query("SELECT id, created_at, total_cents FROM sales WHERE organization_id = $1",
                                       {m_organizationId}))
        sales.push_back({row.text(0), row.integer(1), row.integer(2)});
    std::sort(sales.begin(), sales.end(), [](const StoredSale &a, const StoredSale &b) {
        // Newest first, and among sales of the same moment the larger id first. A longer id that
        // starts with a shorter one counts as larger, so a copy named id plus "a" comes before its
        // original.
        return a.createdAt != b.createdAt ? a.createdAt > b.createdAt : a.id > b.id;
    });
    return sales;
}

// Keeps the order of the answer, so comparing the result checks the sorting too.
std::vector<std::string> ServerSalesHistoryTest::idsOf(const Json &sales)
{
    std::vector<std::string> ids;
    for (const Json &sale : sales)
        ids.push_back(sale["_id"].get<std::string>());
    return ids;
}

void ServerSalesHistoryTest::initTestCase()
{
    qInfo() << "backend:" << backendName(m_backend);
    m_database = std::make_unique<TestDatabase>(m_backend);
    ServerProcess::addUser(m_database->url(), "History shop", "hanna", kPassword);
    ServerProcess::addUser(m_database->url(), "Other shop", "otto", kPassword);
    m_server = std::make_unique<ServerProcess>(m_database->url());
    QVERIFY2(m_server->listening(), qPrintable(m_server->errorOutput()));
    m_client = m_server->client();
    // A way into the database beside the server, to read the stored rows and to set moments that
    // recordSale() gives no control over.
    m_direct = db::openDatabase(m_database->url());
    m_sql = m_direct->connect();

    for (const char *user : {"hanna", "otto"}) {
        const Reply login = request(*m_client, "POST", "/api/v1/auth/login",
                                    Json{{"username", user}, {"password", kPassword}});
        QCOMPARE(login.status, 200);
        (std::string(user) == "hanna" ? m_token : m_otherToken) = login.body["token"].get<std::string>();
        if (std::string(user) == "hanna")
            m_organizationId = login.body["organizationId"].get<std::string>();
    }

    // Each recordSale() takes three units from the stock. The 219 calls in this class use 657, so
    // a sale is never short of stock.
    const Reply product = request(*m_client, "POST", "/api/v1/products",
                                  Json{{"name", "Tea"}, {"price", 1.0}, {"stock", 1'000'000}}, m_token);
    QCOMPARE(product.status, 201);
    m_productId = product.body["data"]["_id"].get<std::string>();
    for (const char *name : {"Ada", "Brian", "Chloe"}) {
        const Reply customer = request(*m_client, "POST", "/api/v1/customers", Json{{"name", name}}, m_token);
        QCOMPARE(customer.status, 201);
        m_customerIds.push_back(customer.body["data"]["_id"].get<std::string>());
        m_customerNames[m_customerIds.back()] = name;
    }

    // Sales with and without customers, then in groups of the same moment,
    // so that only the id orders the sales of a group.
    std::vector<std::string> ids;
    // Every fourth sale has no customer, and the others go through the three in turn: 0 is Ada's,
    // 1 Brian's, 2 Chloe's, 3 nobody's and 4 Brian's again.
    for (int i = 0; i < kSales; ++i) {
        const auto customer = i % 4 == 3 ? std::nullopt : std::optional(m_customerIds[std::size_t(i % 3)]);
        // The amounts differ from sale to sale, from 101 cents for the first to 101 + 129 * 37 =
        // 4874 for the last.
        ids.push_back(recordSale(101 + i * 37, customer));
        QVERIFY(!ids.back().empty());
    }
    // The earliest moment is the base, so the rewritten ones reach at most 18 microseconds past
    // it. Sales recorded later still come out as newer.
    const std::int64_t base = m_sql->query("SELECT MIN(created_at) FROM sales").at(0).integer(0);
    // Integer division makes the groups: sales 0 to 6 get base, 7 to 13 get base + 1, and 126 to
    // 129 get base + 18.
    for (int i = 0; i < kSales; ++i)
        m_sql->execute("UPDATE sales SET created_at = $1 WHERE id = $2",
                      {base + std::int64_t(i / kSameMoment), ids[std::size_t(i)]});

    // Another shop's sale, never listed here.
    const Reply otherProduct = request(*m_client, "POST", "/api/v1/products",
                                       Json{{"name", "Other"}, {"price", 1.0}, {"stock", 10}}, m_otherToken);
    // A total of 1.0 is the 100 cents that the summary test expects for this shop, together with a
    // count of one.
    const Reply otherSale = request(
        *m_client, "POST", "/api/v1/transactions",
        Json{{"transactionDate", "2026-05-06T07:08:09.000"}, {"totalAmount", 1.0}, {"paymentMethod", "Cash"},
             {"cartItems", Json::array({Json{{"productId", otherProduct.body["data"]["_id"]}, {"quantity", 1},
                                             {"priceAtSale", 1.0}}})}},
        m_otherToken);
    QCOMPARE(otherSale.status, 201);
}

void ServerSalesHistoryTest::cleanupTestCase()
{
    // The client goes first, so that it holds no connection while the server stops. The database
    // is removed after both the server and the direct connection have let go of it.
    m_client.reset();
    // There is no server to stop when the setup failed before starting one.
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
    m_server.reset();
    m_sql.reset();
    m_direct.reset();
    m_database.reset();
}

// The sizes cover the different ways a listing can end. With 130 sales, 1 and 130 fill their last
// page and need an empty one after it, 7 ends with a page of 4, 50 gives 50, 50 and 30, and 200
// fits everything on one page.
void ServerSalesHistoryTest::pagesWalkEverySaleOnce_data()
{
    QTest::addColumn<int>("limit");
    QTest::newRow("1 a page") << 1;
    QTest::newRow("a group's size") << kSameMoment;
    QTest::newRow("50, the app's page") << 50;
    QTest::newRow("exactly all") << kSales;
    QTest::newRow("the largest page") << 200;
}

void ServerSalesHistoryTest::pagesWalkEverySaleOnce()
{
    QFETCH(int, limit);
    std::vector<std::string> expected;
    for (const auto &sale : storedNewestFirst())
        expected.push_back(sale.id);

    std::vector<std::string> seen;
    std::string asOf;
    // The first request has no asOf. The server's answer supplies it, and each later page sends it
    // back and has to return it unchanged.
    for (int page = 1;; ++page) {
        std::string path = "/api/v1/transactions?page=" + std::to_string(page) + "&limit=" + std::to_string(limit);
        if (!asOf.empty())
            path += "&asOf=" + asOf;
        const Reply reply = get(path);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body["page"].get<int>(), page);
        QCOMPARE(reply.body["limit"].get<int>(), limit);
        if (page == 1)
            asOf = reply.body["asOf"].get<std::string>();
        else
            QCOMPARE(reply.body["asOf"].get<std::string>(), asOf);
        const auto ids = idsOf(reply.body["data"]);
        QVERIFY(int(ids.size()) <= limit);
        seen.insert(seen.end(), ids.begin(), ids.end());
        // A page that isn't full is the last one. When the sales divide evenly by the limit, that
        // is an empty page.
        if (int(ids.size()) < limit)
            break;
        // Reached only after a full page. With one sale a page, 130 pages are full and page 131
        // ends the loop, so the bound leaves room for a correct walk and stops an endless one.
        QVERIFY2(page <= kSales + 1, "the pages never end");
    }
    // One comparison covers sales that are missing, repeated or out of order.
    QCOMPARE(seen, expected);
}

void ServerSalesHistoryTest::saleRecordedWhilePaging()
{
    const Reply first = get("/api/v1/transactions?page=1&limit=10");
    QCOMPARE(first.status, 200);
    const std::string asOf = first.body["asOf"].get<std::string>();
    // Read before the new sale is recorded, so its indexes match the listing that asOf stands for.
    const auto before = storedNewestFirst();

    const std::string newest = recordSale(999, m_customerIds[0]);
    QVERIFY(!newest.empty());

    // The next pages of the same listing go on where the first one ended.
    const Reply second = get("/api/v1/transactions?page=2&limit=10&asOf=" + asOf);
    QCOMPARE(second.status, 200);
    std::vector<std::string> expected;
    // Page two covers positions 10 to 19 of the old listing. Without asOf the new sale would push
    // everything down by one, and the page would start with before[9], which page one already
    // showed.
    for (std::size_t i = 10; i < 20; ++i)
        expected.push_back(before[i].id);
    QCOMPARE(idsOf(second.body["data"]), expected);

    // A new listing starts with the sale just recorded.
    const Reply fresh = get("/api/v1/transactions?page=1&limit=10");
    QCOMPARE(fresh.body["data"][0]["_id"].get<std::string>(), newest);
    QCOMPARE(fresh.body["data"][1]["_id"].get<std::string>(), before[0].id);
}

void ServerSalesHistoryTest::unpagedListingIsStreamedWhole()
{
    // More sales than one read of the stream, with its edge among sales of
    // the same moment: four copies of every sale with its lines, straight
    // into the database, each with its sale's moment and a longer id, and
    // its lines' positions swapped (a copy lists the quantity 2 first).
    for (int i = 0; i < 88; ++i)
        QVERIFY(!recordSale(5, std::nullopt).empty());
    // Taken before copying, because afterwards a copy with its longer id may be at the front. It
    // tells originals from copies and relies on ids made by the server all having the same length.
    const std::string idLength = std::to_string(storedNewestFirst().front().id.size());
    for (const char *suffix : {"a", "b", "c", "d"}) {
        // The length condition selects the originals alone. Without it each round would also copy
        // the copies of the round before, doubling the shop four times instead of growing it to
        // five times its size.
        m_sql->execute("INSERT INTO sales (id, organization_id, user_id, customer_id, transaction_date, total_cents, "
                      "payment_method, discount_cents, tendered_cents, change_cents, created_at) "
                      "SELECT id || $2, organization_id, user_id, customer_id, transaction_date, total_cents, "
                      "payment_method, discount_cents, tendered_cents, change_cents, created_at FROM sales "
                      "WHERE organization_id = $1 AND length(id) = " + idLength,
                      {m_organizationId, std::string(suffix)});
        // The lines build their sale's new id the same way as the statement above. 1 - position
        // turns 0 into 1 and 1 into 0, so a listing that ignores position would show itself.
        m_sql->execute("INSERT INTO sale_items (id, organization_id, sale_id, position, product_id, quantity, "
                      "price_cents, product_name, product_sku) "
                      "SELECT id || $2, organization_id, sale_id || $2, 1 - position, product_id, quantity, price_cents, "
                      "product_name, product_sku FROM sale_items WHERE organization_id = $1 AND length(sale_id) = "
                          + idLength,
                      {m_organizationId, std::string(suffix)});
    }
    const auto stored = storedNewestFirst();
    // 219 sales times five are 1095. Counted from the newest, 990 of them lie before a group of 35
    // that share a moment, so the thousandth sale falls inside that group.
    QVERIFY(stored.size() > 1000);

    httplib::Headers headers{{"Authorization", "Bearer " + m_token}};
    const auto result = m_client->Get("/api/v1/transactions", headers);
    QVERIFY(result);
    QCOMPARE(result->status, 200);
    QCOMPARE(QString::fromStdString(result->get_header_value("Transfer-Encoding")), QStringLiteral("chunked"));
    QVERIFY(result->get_header_value("Content-Type").find("application/json") != std::string::npos);
    const Json body = Json::parse(result->body);
    const Json &sales = body["data"];
    QCOMPARE(sales.size(), stored.size());

    // The largest page allowed, to compare as many sales as possible between the paged and the
    // streamed form.
    const Reply page = get("/api/v1/transactions?page=1&limit=200");
    for (std::size_t i = 0; i < stored.size(); ++i) {
        const Json &sale = sales[i];
        QCOMPARE(sale["_id"].get<std::string>(), stored[i].id);
        if (i < 200)
            QCOMPARE(sale, page.body["data"][i]); // the same JSON as a page's
        QCOMPARE(sale["items"].size(), std::size_t(2));
        // A copy has one character more in its id than an original, and its lines were swapped, so
        // its quantity 2 has to come first.
        const bool copy = std::to_string(stored[i].id.size()) != idLength;
        QCOMPARE(sale["items"][0]["quantity"].get<int>(), copy ? 2 : 1);
        // A sale without a customer has a null customerId and no customer key at all, rather than
        // a null one.
        if (sale["customerId"].is_null()) {
            QVERIFY(!sale.contains("customer"));
        } else {
            const std::string id = sale["customerId"].get<std::string>();
            QCOMPARE(sale["customer"]["name"].get<std::string>(), m_customerNames.at(id));
        }
    }
}

// Works on the sales left by unpagedListingIsStreamedWhole(). The full listings at the end also
// show that the server still answers after the clients that left early.
void ServerSalesHistoryTest::streamedListingsOnOneConnectionAndLeftEarly()
{
    const auto stored = storedNewestFirst();
    QVERIFY(stored.size() > 1000); // more than one piece of the stream
    const httplib::Headers headers{{"Authorization", "Bearer " + m_token}};

    // More clients than the server has database connections go away after
    // the first piece of the answer: each one's connection is given back.
    for (int i = 0; i < 20; ++i) {
        // A new client for each round, destroyed at its end, so the rounds don't share a
        // connection.
        auto client = m_server->client();
        std::size_t received = 0;
        // Returning false from the receiver makes httplib cancel the request, which is why the
        // result has to be empty. The count proves that the answer had already begun.
        const auto cut = client->Get("/api/v1/transactions", headers, [&received](const char *, std::size_t size) {
            received += size;
            return false;
        });
        QVERIFY(!cut);
        QVERIFY(received > 0);
    }

    // Whole listings, a page between them, on one kept-alive connection.
    auto client = m_server->client();
    client->set_keep_alive(true);
    // Twice, so that a second stream follows both a finished stream and a normal answer on the
    // same connection. Leftover bytes of either would garble what comes next.
    for (int i = 0; i < 2; ++i) {
        const auto whole = client->Get("/api/v1/transactions", headers);
        QVERIFY(whole);
        QCOMPARE(whole->status, 200);
        // Held by value, because the parsed document is a temporary and a reference into it would
        // dangle after this line.
        const Json sales = Json::parse(whole->body)["data"];
        QCOMPARE(idsOf(sales).size(), stored.size());
        QCOMPARE(sales.back()["_id"].get<std::string>(), stored.back().id);
        // Page two at three a page starts at position 3, counting from 0.
        const Reply page = request(*client, "GET", "/api/v1/transactions?page=2&limit=3", std::nullopt, m_token);
        QCOMPARE(page.status, 200);
        QCOMPARE(page.body["data"][0]["_id"].get<std::string>(), stored[3].id);
    }
}

void ServerSalesHistoryTest::summaryMatchesStoredSales()
{
    const auto stored = storedNewestFirst();
    std::int64_t cents = 0;
    for (const auto &sale : stored)
        cents += sale.totalCents;
    const Reply all = get("/api/v1/reports/sales-summary");
    QCOMPARE(all.status, 200);
    QCOMPARE(all.body["data"]["count"].get<std::int64_t>(), std::int64_t(stored.size()));
    QCOMPARE(all.body["data"]["totalCents"].get<std::int64_t>(), cents);

    // Five sales moved to a past day (the server's time zone is this one's).
    const QDateTime noon(QDate(2026, 1, 10), QTime(12, 0));
    std::int64_t dayCents = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        // Milliseconds times 1000 give the microseconds of created_at, and adding i keeps the five
        // moments apart.
        m_sql->execute("UPDATE sales SET created_at = $1 WHERE id = $2",
                      {std::int64_t(noon.toMSecsSinceEpoch()) * 1000 + std::int64_t(i), stored[i].id});
        dayCents += stored[i].totalCents;
    }
    // Both ends of a range count in full, and one left out is open. A range that ends before it
    // starts is no error but gives zero. "today" finds all sales but the five moved, because the
    // others keep moments from this run.
    const struct {
        const char *query;
        std::int64_t count;
        std::int64_t cents;
    } ranges[] = {
        {"?from=2026-01-10&to=2026-01-10", 5, dayCents},
        {"?to=2026-01-10", 5, dayCents},
        {"?from=2026-01-11", std::int64_t(stored.size()) - 5, cents - dayCents},
        {"?from=2026-01-11&to=2026-01-09", 0, 0},
        {"?from=today&to=today", std::int64_t(stored.size()) - 5, cents - dayCents},
    };
    for (const auto &range : ranges) {
        const Reply reply = get(std::string("/api/v1/reports/sales-summary") + range.query);
        QCOMPARE(reply.status, 200);
        QCOMPARE(reply.body["data"]["count"].get<std::int64_t>(), range.count);
        QCOMPARE(reply.body["data"]["totalCents"].get<std::int64_t>(), range.cents);
    }
    // Another shop's sales count there only.
    const Reply other = request(*m_client, "GET", "/api/v1/reports/sales-summary", std::nullopt, m_otherToken);
    QCOMPARE(other.body["data"]["count"].get<int>(), 1);
    QCOMPARE(other.body["data"]["totalCents"].get<int>(), 100);
}

// The paths differ from valid ones in a single value where possible: a limit of 201 is one above
// the largest accepted, and 2026-04-31 is one day past the end of April.
void ServerSalesHistoryTest::badParameters_data()
{
    QTest::addColumn<std::string>("path");
    QTest::newRow("page 0") << std::string("/api/v1/transactions?page=0&limit=10");
    QTest::newRow("page not a number") << std::string("/api/v1/transactions?page=two");
    QTest::newRow("limit 0") << std::string("/api/v1/transactions?limit=0");
    QTest::newRow("limit above 200") << std::string("/api/v1/transactions?page=1&limit=201");
    // asOf consists of a moment, a dot and a sale id. This row lacks the dot and the id, and the
    // next has letters where the moment belongs.
    QTest::newRow("asOf without an id") << std::string("/api/v1/transactions?page=2&asOf=123");
    QTest::newRow("asOf not a moment") << std::string("/api/v1/transactions?page=2&asOf=x.abc");
    QTest::newRow("summary day") << std::string("/api/v1/reports/sales-summary?from=2026-13-01");
    QTest::newRow("summary on 29 February of a common year") << std::string("/api/v1/reports/sales-summary?to=2027-02-29");
    QTest::newRow("trend day in no calendar") << std::string("/api/v1/reports/sales-trend?date=2026-04-31");
}

void ServerSalesHistoryTest::badParameters()
{
    QFETCH(std::string, path);
    // Sent with a valid session, so a 400 concerns the parameter and not the login.
    const Reply reply = get(path);
    QCOMPARE(reply.status, 400);
    QVERIFY(!reply.message().empty());
}

void ServerSalesHistoryTest::oddIdsListed()
{
    // Ids the server never makes but another program writing the database
    // may: each sale with a customer and two lines of such ids, the newest
    // sales of the shop, each of its own moment.
    const std::vector<std::string> odd = {
        "quote\"d", "back\\slash", "com,ma", "{braced}", "with space", "NULL", "\"", "\\", "}{,\"\\ \\\"", "dot.ted", "",
    };
    // Rows written directly need a user, so the one from an existing sale of the shop is used.
    const std::string userId = m_sql->query("SELECT user_id FROM sales WHERE organization_id = $1 LIMIT 1",
                                            {m_organizationId})
                                   .at(0)
                                   .text(0);
    // The new sales get newest + 1000 down to newest + 990. They come before all existing ones and
    // are listed in the order of odd.
    const std::int64_t newest = m_sql->query("SELECT MAX(created_at) FROM sales").at(0).integer(0);
    std::vector<std::string> saleIds;
    std::map<std::string, std::string> customerOf;
    for (std::size_t i = 0; i < odd.size(); ++i) {
        // The "s" in front lets checkSale() get the odd part back with substr(1), from which it
        // builds the customer's expected name.
        const std::string saleId = "s" + odd[i];
        const std::string customerId = odd[i] + "c";
        m_sql->execute("INSERT INTO customers (id, organization_id, name, created_at, updated_at) "
                       "VALUES ($1, $2, $3, 1, 1)",
                       {customerId, m_organizationId, "Customer " + odd[i]});
        m_sql->execute("INSERT INTO sales (id, organization_id, user_id, customer_id, transaction_date, total_cents, "
                       "payment_method, discount_cents, tendered_cents, change_cents, created_at) "
                       "VALUES ($1, $2, $3, $4, '2026-05-06T07:08:09.000', 300, 'Cash', 0, 0, 0, $5)",
                       {saleId, m_organizationId, userId, customerId, newest + 1000 - std::int64_t(i)});
        // Two lines of 150 cents make up the 300 of the sale. Their ids are the sale's id with
        // "/0" and "/1", so checkSale() can work them out.
        for (std::int64_t line = 0; line < 2; ++line)
            m_sql->execute("INSERT INTO sale_items (id, organization_id, sale_id, position, product_id, quantity, "
                           "price_cents, product_name, product_sku) VALUES ($1, $2, $3, $4, $5, 1, 150, 'Tea', NULL)",
                           {saleId + "/" + std::to_string(line), m_organizationId, saleId, line, m_productId});
        saleIds.push_back(saleId);
        customerOf[saleId] = customerId;
    }

    // Quotes, backslashes, spaces and braces can't stand in a URL as they are, so the ids are
    // percent-encoded in both the asOf parameter and the path of a single sale.
    const auto encoded = [](const std::string &text) {
        return QUrl::toPercentEncoding(QString::fromStdString(text)).toStdString();
    };
    // A failed QCOMPARE returns from this lambda alone. Qt has recorded the failure, but the loop
    // that called it goes on.
    const auto checkSale = [&](const Json &sale, const std::string &id) {
        QCOMPARE(sale["_id"].get<std::string>(), id);
        QCOMPARE(sale["customerId"].get<std::string>(), customerOf.at(id));
        QCOMPARE(sale["customer"]["_id"].get<std::string>(), customerOf.at(id));
        QCOMPARE(sale["customer"]["name"].get<std::string>(), "Customer " + id.substr(1));
        QCOMPARE(sale["items"].size(), std::size_t(2));
        for (std::size_t line = 0; line < 2; ++line) {
            QCOMPARE(sale["items"][line]["_id"].get<std::string>(), id + "/" + std::to_string(line));
            QCOMPARE(sale["items"][line]["transactionId"].get<std::string>(), id);
        }
    };

    // Page by page, three at a time, each page after the first counted from
    // the newest sale, whose id is one of the odd ones.
    std::vector<Json> paged;
    std::string asOf;
    // Eleven odd sales at three a page take four pages, twelve sales in all. The last one is an
    // ordinary sale and is compared after the loop below.
    for (int page = 1; paged.size() < odd.size(); ++page) {
        std::string path = "/api/v1/transactions?limit=3&page=" + std::to_string(page);
        if (!asOf.empty())
            path += "&asOf=" + encoded(asOf);
        const Reply reply = get(path);
        QCOMPARE(reply.status, 200);
        if (page == 1)
            asOf = reply.body["asOf"].get<std::string>();
        QCOMPARE(reply.body["data"].size(), std::size_t(3));
        for (const Json &sale : reply.body["data"])
            paged.push_back(sale);
    }
    // The asOf of the first page names the newest sale: its moment, a dot and its id with the
    // quote unchanged, not encoded or escaped.
    QCOMPARE(asOf, std::to_string(newest + 1000) + "." + saleIds[0]);

    httplib::Headers headers{{"Authorization", "Bearer " + m_token}};
    const auto whole = m_client->Get("/api/v1/transactions", headers);
    QVERIFY(whole);
    QCOMPARE(whole->status, 200);
    const Json streamed = Json::parse(whole->body)["data"];
    // checkSale() tests the content of the paged form once. The streamed and the single form then
    // have to equal it, which covers all three ways of reading a sale.
    for (std::size_t i = 0; i < saleIds.size(); ++i) {
        checkSale(paged[i], saleIds[i]);
        QCOMPARE(streamed[i], paged[i]);
        // One sale alone, as after it is recorded.
        const Reply alone = get("/api/v1/transactions/" + encoded(saleIds[i]));
        QCOMPARE(alone.status, 200);
        QCOMPARE(alone.body["data"], paged[i]);
    }
    // The sales after them, of ordinary ids, are listed as before.
    QCOMPARE(paged.at(saleIds.size())["_id"].get<std::string>(), streamed[saleIds.size()]["_id"].get<std::string>());
    // The stream has to hold as many sales as are stored, so an odd id neither ends it early nor
    // adds a sale.
    QCOMPARE(streamed.size(), storedNewestFirst().size());
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerSalesHistoryTest>(argc, argv);
}

#include "tst_server_sales_history.moc"
