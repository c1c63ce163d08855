// Product search through the substring index (SQLite FTS5 trigram, PostgreSQL
// pg_trgm): rare and common terms, short terms, the index kept in step with
// edits and removals, and the total only when asked; on SQLite and, when
// KELMORA_TEST_POSTGRES_URL is set, on PostgreSQL.
#include "server_process.h"

#include <QtTest>

using namespace kelmora::test;

namespace {

const std::string kPassword = "correct horse 1";

} // namespace

Q_DECLARE_METATYPE(std::string)

class ServerSearchTest : public QObject {
    Q_OBJECT

public:
    explicit ServerSearchTest(Backend backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void cleanupTestCase();
    void search_data();
    void search();
    void indexFollowsEditsAndRemovals();
    void totalOnlyWhenAsked();

private:
    Reply call(const std::string &method, const std::string &path, const std::optional<Json> &body = std::nullopt)
    {
        return request(*m_client, method, path, body, m_token);
    }
    QStringList names(const std::string &query)
    {
        QStringList out;
        const Reply reply = call("GET", "/api/v1/products?" + query);
        for (const auto &p : reply.body["data"])
            out << QString::fromStdString(p["name"].get<std::string>());
        return out;
    }
    std::string create(const std::string &name, const std::string &sku = {})
    {
        Json body{{"name", name}, {"price", 1.5}, {"stock", 5}};
        if (!sku.empty())
            body["sku"] = sku;
        const Reply reply = call("POST", "/api/v1/products", body);
        return reply.status == 201 ? reply.body["data"]["_id"].get<std::string>() : std::string();
    }

    Backend m_backend;
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    std::vector<std::string> m_copper;
};

void ServerSearchTest::initTestCase()
{
    qInfo() << "backend:" << backendName(m_backend);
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
    for (const char *name : {"Copper pipe 15", "Copper pipe 22", "Copper elbow"})
        m_copper.push_back(create(name));
    QVERIFY(!create("Tape \"heavy\" 50%", "TP-50").empty());
}

void ServerSearchTest::cleanupTestCase()
{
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
    QTest::newRow("rare term, any case") << std::string("search=PIPE%202") << QStringList{"Copper pipe 22"};
    QTest::newRow("common term, second page")
        << std::string("search=bolt&limit=3&page=2") << QStringList{"Bolt 003 steel", "Bolt 004 steel", "Bolt 005 steel"};
    QTest::newRow("across words") << std::string("search=t%2059&limit=2") << QStringList{"Bolt 590 steel", "Bolt 591 steel"};
    QTest::newRow("two characters") << std::string("search=ow&limit=5") << QStringList{"Copper elbow"};
    QTest::newRow("quote in the term") << std::string("search=%22heavy%22") << QStringList{"Tape \"heavy\" 50%"};
    QTest::newRow("percent is plain") << std::string("search=50%25") << QStringList{"Tape \"heavy\" 50%"};
    QTest::newRow("sku") << std::string("search=tp-5") << QStringList{"Tape \"heavy\" 50%"};
    QTest::newRow("no match") << std::string("search=zinc") << QStringList{};
}

void ServerSearchTest::search()
{
    QFETCH(std::string, query);
    QFETCH(QStringList, expected);
    QCOMPARE(names(query), expected);
}

void ServerSearchTest::indexFollowsEditsAndRemovals()
{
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

void ServerSearchTest::totalOnlyWhenAsked()
{
    const Reply plain = call("GET", "/api/v1/products?search=bolt&limit=5");
    QCOMPARE(plain.status, 200);
    QVERIFY(!plain.body.contains("total"));
    QCOMPARE(call("GET", "/api/v1/products?search=bolt&limit=5&withTotal=true").body["total"].get<int>(), 600);
    QCOMPARE(call("GET", "/api/v1/products?search=pipe&withTotal=true").body["total"].get<int>(), 2);
    QCOMPARE(call("GET", "/api/v1/products?withTotal=maybe").status, 400);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerSearchTest>(argc, argv);
}

#include "tst_server_search.moc"
