// Product search through the server's copy of the search texts and the
// substring index (SQLite FTS5 trigram, PostgreSQL pg_trgm): rare and common
// terms, short terms, every page the same as the database's own search (a
// page with the total takes that way), the copy and the index kept in step
// with edits and removals (also by another server on the same database), a
// catalogue too large to scan for rare terms, and the total only when asked;
// on SQLite and, when KELMORA_TEST_POSTGRES_URL is set, on PostgreSQL.
#include "server_process.h"

#include <QtTest>

using namespace kelmora::test;

namespace {

// Both organisations' users are added and logged in with this one password, so the two uses cannot
// drift apart.
const std::string kPassword = "correct horse 1";

} // namespace

// QTest::addColumn and QFETCH need a metatype for std::string; the declaration has to stand at
// global scope, before the data functions use it.
Q_DECLARE_METATYPE(std::string)

class ServerSearchTest : public QObject {
    Q_OBJECT

public:
    explicit ServerSearchTest(Backend backend) : m_backend(backend) {}

private slots:
    // Qt Test runs these slots in the order declared, and they share one server and one catalogue.
    // indexFollowsEditsAndRemovals renames and removes products that search expects, and the two
    // slots after it, as well as the totals at the end, count on those edits. Moving a slot
    // therefore changes what the others should find.
    void initTestCase();
    void cleanupTestCase();
    void search_data();
    void search();
    void indexFollowsEditsAndRemovals();
    void changesByAnotherServer();
    void largeCatalogue_data();
    void largeCatalogue();
    void totalOnlyWhenAsked();

private:
    Reply call(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt)
    {
        return request(*m_client, method, path, body, m_token);
    }
    QStringList names(const std::string &query) { return namesFrom(*m_client, m_token, query); }
    // Gives the names in the order of the reply, so that comparing with a list checks the sorting
    // as well as the matches.
    static QStringList namesFrom(httplib::Client &client, const std::string &token, const std::string &query)
    {
        QStringList out;
        const Reply reply = request(client, "GET", "/api/v1/products?" + query, std::nullopt, token);
        for (const auto &p : reply.body["data"])
            out << QString::fromStdString(p["name"].get<std::string>());
        return out;
    }
    // The same page as the database's own search gives it (a page with its
    // total never comes from the copy).
    static void compareWithDatabase(httplib::Client &client, const std::string &token, const std::string &query)
    {
        // The two requests differ in withTotal alone. The whole data array is compared as text, so
        // a different order or a differing field fails too, not just a missing product. A failed
        // QCOMPARE returns from this helper and not from its caller, which goes on with its next
        // line.
        const Reply page = request(client, "GET", "/api/v1/products?" + query, std::nullopt, token);
        const Reply reference = request(client, "GET", "/api/v1/products?" + query + "&withTotal=true", std::nullopt, token);
        QCOMPARE(page.status, 200);
        QCOMPARE(reference.status, 200);
        QCOMPARE(QString::fromStdString(page.body["data"].dump()), QString::fromStdString(reference.body["data"].dump()));
    }
    std::string create(const std::string &name, const std::string &sku = {})
    {
        return createIn(*m_client, m_token, name, sku);
    }
    // Returns the new id, or an empty string when the server does not answer 201; callers check
    // for the empty string. The stock of 5 counts as low, which the low-stock row in search_data
    // relies on.
    static std::string createIn(httplib::Client &client, const std::string &token, const std::string &name,
                                const std::string &sku = {})
    {
        Json body{{"name", name}, {"price", 1.5}, {"stock", 5}};
        if (!sku.empty())
            body["sku"] = sku;
        const Reply reply = request(client, "POST", "/api/v1/products", body, token);
        return reply.status == 201 ? reply.body["data"]["_id"].get<std::string>() : std::string();
    }

    // Database, server and client are declared in the order they depend on each other, so if
    // cleanupTestCase stops early they are still destroyed from the client back to the database.
    Backend m_backend;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    // Ids in the order made: 0 is "Copper pipe 15", 1 is "Copper pipe 22", 2 is "Copper elbow".
    // indexFollowsEditsAndRemovals picks them by these positions.
    std::vector<std::string> m_copper;
    // Token of the second organisation, empty until the first row of largeCatalogue has logged in;
    // it also marks that its 300 products exist.
    std::string m_otherToken;
};

namespace {

// "Bolt 550 steel", ... "Bolt 559 steel" for bolts(550, 560).
QStringList bolts(int from, int to)
{
    // The end is not included. Three digits with leading zeros make the order by name the same as
    // the order by number.
    QStringList out;
    for (int i = from; i < to; ++i)
        out << QString::asprintf("Bolt %03d steel", i);
    return out;
}

} // namespace

void ServerSearchTest::initTestCase()
{
    qInfo() << "backend:" << backendName(m_backend);
    // The database comes first because both the user and the server are given its URL.
    m_database = std::make_unique<TestDatabase>(m_backend);
    ServerProcess::addUser(m_database->url(), "Shop A", "alice", kPassword);
    m_server = std::make_unique<ServerProcess>(m_database->url());
    QVERIFY2(m_server->listening(), qPrintable(m_server->errorOutput()));
    m_client = m_server->client();
    const Reply login = request(*m_client, "POST", "/api/v1/auth/login", Json{{"username", "alice"}, {"password", kPassword}});
    QCOMPARE(login.status, 200);
    m_token = login.body["token"].get<std::string>();
    // 600 bolts: a common term (more matches than the rare-term bound).
    for (int i = 0; i < 600; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Bolt %03d steel", i);
        QVERIFY(!create(name).empty());
    }
    // Made out of name order on purpose of the checks: the elbow is last here but first in the
    // expected result, so a page in order of making would fail.
    for (const char *name : {"Copper pipe 15", "Copper pipe 22", "Copper elbow"})
        m_copper.push_back(create(name));
    // The quote, the percent sign and, in the next product, the underscore and backslash have a
    // meaning in FTS5 queries or LIKE patterns; the rows in search_data look for them as plain
    // characters.
    QVERIFY(!create("Tape \"heavy\" 50%", "TP-50").empty());
    QVERIFY(!create("Écrou_M8 \\ inox", "ÉC-8").empty());
}

void ServerSearchTest::cleanupTestCase()
{
    // The client goes before the server it talks to, and the server before its database. The
    // server may be null here when initTestCase failed early, since cleanup runs all the same.
    m_client.reset();
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
    m_server.reset();
    m_database.reset();
}

void ServerSearchTest::search_data()
{
    QTest::addColumn<std::string>("query");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("rare term") << std::string("search=copper") << QStringList{"Copper elbow", "Copper pipe 15", "Copper pipe 22"};
    // %20 is a space, so the term is "PIPE 2": it fits "Copper pipe 22" but not "Copper pipe 15".
    QTest::newRow("rare term, any case") << std::string("search=PIPE%202") << QStringList{"Copper pipe 22"};
    // Pages count from 1: page 2 with a limit of 3 skips 000 to 002.
    QTest::newRow("common term, second page")
        << std::string("search=bolt&limit=3&page=2") << QStringList{"Bolt 003 steel", "Bolt 004 steel", "Bolt 005 steel"};
    // Six pages of 100 hold exactly the 600 bolts, so page 7 is the first empty one.
    QTest::newRow("common term, past the end") << std::string("search=bolt&limit=100&page=7") << QStringList{};
    QTest::newRow("common term and low stock")
        << std::string("search=bolt&isLowStock=true&limit=2") << QStringList{"Bolt 000 steel", "Bolt 001 steel"};
    QTest::newRow("term and sku") << std::string("search=heavy&sku=TP-50&limit=1") << QStringList{"Tape \"heavy\" 50%"};
    // The term is "t 59", the end of "Bolt" with the start of the number: 590 to 599 match, and
    // the limit keeps two.
    QTest::newRow("across words") << std::string("search=t%2059&limit=2") << QStringList{"Bolt 590 steel", "Bolt 591 steel"};
    // Two characters are fewer than one trigram, so a trigram index alone cannot look this term
    // up.
    QTest::newRow("two characters") << std::string("search=ow&limit=5") << QStringList{"Copper elbow"};
    QTest::newRow("quote in the term") << std::string("search=%22heavy%22") << QStringList{"Tape \"heavy\" 50%"};
    // %25 is a percent sign. Taken as a wildcard, the term would also match names with a bare 50
    // in them, such as "Bolt 050 steel".
    QTest::newRow("percent is plain") << std::string("search=50%25") << QStringList{"Tape \"heavy\" 50%"};
    QTest::newRow("sku") << std::string("search=tp-5") << QStringList{"Tape \"heavy\" 50%"};
    QTest::newRow("no match") << std::string("search=zinc") << QStringList{};
    QTest::newRow("one character") << std::string("search=9&limit=3") << QStringList{"Bolt 009 steel", "Bolt 019 steel", "Bolt 029 steel"};
    QTest::newRow("underscore is plain") << std::string("search=u_m") << QStringList{"Écrou_M8 \\ inox"};
    QTest::newRow("backslash is plain") << std::string("search=8%20%5C") << QStringList{"Écrou_M8 \\ inox"};
    QTest::newRow("non-ASCII, folded") << std::string("search=%C3%89CROU") << QStringList{"Écrou_M8 \\ inox"};
    // Page 12 skips 11 times 50, which is 550 bolts, and takes the last 50.
    QTest::newRow("common term, far page") << std::string("search=steel&limit=50&page=12") << bolts(550, 600);
    // Page 86 skips 85 times 7, which is 595, so 5 of the 600 are left for a page of 7.
    QTest::newRow("last page, not full") << std::string("search=steel&limit=7&page=86") << bolts(595, 600);
}

void ServerSearchTest::search()
{
    QFETCH(std::string, query);
    QFETCH(QStringList, expected);
    // The fixed list catches a fault shared by both ways of searching; the comparison after it
    // catches fields that differ although the names agree.
    QCOMPARE(names(query), expected);
    compareWithDatabase(*m_client, m_token, query);
}

void ServerSearchTest::indexFollowsEditsAndRemovals()
{
    // The rename has to take the product out of "copper" and put it under "brass"; either half
    // alone would leave a stale or a missing match.
    QCOMPARE(call("PUT", "/api/v1/products/" + m_copper[0], Json{{"name", "Brass pipe 15"}, {"price", 2}, {"stock", 1}}).status,
             200);
    QCOMPARE(call("DELETE", "/api/v1/products/" + m_copper[2]).status, 200);
    QCOMPARE(names("search=copper"), QStringList{"Copper pipe 22"});
    QCOMPARE(names("search=brass"), QStringList{"Brass pipe 15"});
    QCOMPARE(names("search=elbow"), QStringList{});
    // A stock change leaves the search text (and the index) alone.
    QCOMPARE(call("PUT", "/api/v1/products/" + m_copper[1] + "/stock", Json{{"stock", 0}}).status, 200);
    QCOMPARE(names("search=copper&isLowStock=true"), QStringList{"Copper pipe 22"});
}

void ServerSearchTest::changesByAnotherServer()
{
    // The first server has searched (and copied the search texts) before:
    // the second one adds, renames and removes behind its back.
    QCOMPARE(names("search=pipe"), QStringList({"Brass pipe 15", "Copper pipe 22"}));
    ServerProcess other(m_database->url());
    QVERIFY2(other.listening(), qPrintable(other.errorOutput()));
    const auto client = other.client();
    // The token came from the first server and is accepted by the second, so a session cannot live
    // in one server's memory alone.
    const std::string added = createIn(*client, m_token, "Bronze pipe 8");
    QVERIFY(!added.empty());
    QCOMPARE(names("search=pipe"), QStringList({"Brass pipe 15", "Bronze pipe 8", "Copper pipe 22"}));
    QCOMPARE(request(*client, "PUT", "/api/v1/products/" + added, Json{{"name", "Bronze hose 8"}, {"price", 2}, {"stock", 1}},
                     m_token)
                 .status,
             200);
    // After the rename the first server must drop the old text as well as find the new one.
    QCOMPARE(names("search=pipe"), QStringList({"Brass pipe 15", "Copper pipe 22"}));
    QCOMPARE(names("search=hose"), QStringList{"Bronze hose 8"});
    QCOMPARE(request(*client, "DELETE", "/api/v1/products/" + added, std::nullopt, m_token).status, 200);
    QCOMPARE(names("search=hose"), QStringList{});
    // A short term after the removal: "Bronze hose 8" must be gone here too, and "Brass pipe 15"
    // remains.
    QCOMPARE(names("search=br&limit=1"), QStringList{"Brass pipe 15"});
    QCOMPARE(other.terminate(), 0);
}

void ServerSearchTest::largeCatalogue_data()
{
    // There is no column of expected names: each row is held against the database's own search
    // instead.
    QTest::addColumn<std::string>("query");
    QTest::newRow("common") << std::string("search=crate&limit=5&page=3");
    // Skips 13 times 20, so the page holds crates 260 to 279, far down the list by name.
    QTest::newRow("common, past the scan") << std::string("search=crate&limit=20&page=14");
    QTest::newRow("rare, near the start") << std::string("search=crate%20007");
    QTest::newRow("rare, past the scan") << std::string("search=crate%20289");
    // A 9 followed by a space stands in the names numbered 009, 019 and so on, 30 of the 300.
    QTest::newRow("rare, one in ten") << std::string("search=9%20&limit=10&page=2");
    // This ending is given to crate 299 alone, the last by name, and stands after its filler.
    QTest::newRow("short, past the scan") << std::string("search=zz");
    QTest::newRow("past the end") << std::string("search=crate&limit=100&page=4");
}

void ServerSearchTest::largeCatalogue()
{
    // Another organisation: 300 products with 1,000-character names, more
    // text than a search scans before it asks the index instead.
    std::string &token = m_otherToken;
    // The function runs once for each row on the same object, so the products are made for the
    // first row and kept for the rest.
    if (token.empty()) {
        ServerProcess::addUser(m_database->url(), "Shop B", "bob", kPassword);
        const Reply login = request(*m_client, "POST", "/api/v1/auth/login", Json{{"username", "bob"}, {"password", kPassword}});
        QCOMPARE(login.status, 200);
        token = login.body["token"].get<std::string>();
        const std::string filler(1000, '.');
        for (int i = 0; i < 300; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "Crate %03d ", i);
            QVERIFY(!createIn(*m_client, token, name + filler + (i == 299 ? " zz" : "")).empty());
        }
    }
    QFETCH(std::string, query);
    compareWithDatabase(*m_client, token, query);
    // Two empty pages would compare equal, so a page must hold something unless it is the one past
    // the end. The text "page=4" picks out that row alone; "page=14" does not contain it.
    QVERIFY(!namesFrom(*m_client, token, query).isEmpty() || query.find("page=4") != std::string::npos);
}

void ServerSearchTest::totalOnlyWhenAsked()
{
    const Reply plain = call("GET", "/api/v1/products?search=bolt&limit=5");
    QCOMPARE(plain.status, 200);
    QVERIFY(!plain.body.contains("total"));
    // The total counts all matches, not the 5 on the page.
    QCOMPARE(call("GET", "/api/v1/products?search=bolt&limit=5&withTotal=true").body["total"].get<int>(), 600);
    // "Brass pipe 15" and "Copper pipe 22" are what the earlier tests left with this term.
    QCOMPARE(call("GET", "/api/v1/products?search=pipe&withTotal=true").body["total"].get<int>(), 2);
    QCOMPARE(call("GET", "/api/v1/products?withTotal=maybe").status, 400);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The result becomes the exit status of the program, which is how a test runner sees a
    // failure.
    return runOnEachBackend<ServerSearchTest>(argc, argv);
}

#include "tst_server_search.moc"
