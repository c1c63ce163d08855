// Upgrading the databases of an existing shop: the SQLite database and the
// PostgreSQL dump in tests/data were made by the release before schema
// migrations (see tests/data/make-release-fixtures). Both must open, upgrade
// and keep every record.
#include "server_process.h"
#include "storage/database.h"
#include "storage/migrate.h"

#include <QtTest>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kelmora::test;
namespace db = kelmora::server::db;

namespace {

// Loads a fixture with the older table layout into an empty database, brings it to the newest
// schema version and checks the outcome both in SQL and through the server's HTTP API. The upgrade
// is started in two ways, by the migrate command and by starting the server. A text snapshot of
// the release's columns, taken before and after, shows whether old data changed. The tests share
// nothing but the backend: each makes its own TestDatabase, so they don't depend on their order.
// Within a test the fixture has to be loaded before a command or server opens the database.
const std::string kPassword = "fixture password 1";

// The tables and columns of the release, each ordered by its key.
const std::pair<const char *, const char *> kReleaseTables[] = {
    {"organizations", "id, name, created_at"},
    {"users", "id, organization_id, username, password_hash, created_at"},
    {"sessions", "token_hash, user_id, organization_id, expires_at"},
    {"products", "id, organization_id, name, search_text, price_cents, stock, sku, category, description, "
                 "attributes, expiry_date, expiry_at, images, created_at, updated_at"},
    {"customers", "id, organization_id, name, email, phone, address, created_at, updated_at"},
    {"sales", "id, organization_id, user_id, customer_id, transaction_date, total_cents, payment_method, "
              "discount_cents, tendered_cents, change_cents, created_at"},
    {"sale_items", "id, organization_id, sale_id, position, product_id, quantity, price_cents"},
};

// Every row of every table of the release, as text.
std::map<std::string, std::vector<std::string>> snapshot(const std::string &url)
{
    auto database = db::openDatabase(url);
    auto connection = database->connect();
    std::map<std::string, std::vector<std::string>> tables;
    // The columns are named instead of selected with *, so those a migration adds stay out of the
    // text and the snapshots from before and after an upgrade can be equal.
    for (const auto &[table, columns] : kReleaseTables) {
        auto &rows = tables[table];
        const std::string list = columns;
        // Columns are counted by their commas: "id, name, created_at" has two, so three values are
        // read from a row. An entry of the list must therefore not contain a comma of its own.
        const std::size_t count = std::count(list.begin(), list.end(), ',') + 1;
        // The name before the first comma is the sort key: token_hash for sessions, id for the
        // other tables. It has to be unique, or tied rows could come back in another order and
        // fail the comparison.
        for (const auto &row : connection->query("SELECT " + list + " FROM " + table + " ORDER BY "
                                                 + list.substr(0, list.find(',')))) {
            std::string text;
            // A stored value is put in quotes and a null is not, so the text NULL and a missing
            // value give different snapshots.
            for (std::size_t i = 0; i < count; ++i)
                text += (row.isNull(i) ? std::string("NULL") : "'" + row.text(i) + "'") + "|";
            rows.push_back(text);
        }
    }
    return tables;
}

// The release's data in a database of the given kind.
void loadRelease(Backend backend, const std::string &url)
{
    // copy_file without options fails when the target exists, so the SQLite file must not have
    // been created yet. Its path is the URL without the seven characters of "sqlite:".
    if (backend == Backend::Sqlite) {
        std::filesystem::copy_file(testDataPath("release.db"), url.substr(std::string("sqlite:").size()));
        return;
    }
    // pg_dump's plain SQL without its psql meta-commands (\restrict).
    std::ifstream dump(testDataPath("release.sql"));
    // The script is rebuilt line by line, and a line that starts with a backslash is dropped
    // whole. A statement in the dump must therefore not continue on such a line.
    std::stringstream sql;
    for (std::string line; std::getline(dump, line);) {
        if (!line.starts_with("\\"))
            sql << line << '\n';
    }
    auto database = db::openDatabase(url);
    database->connect()->executeScript(sql.str());
}

// Relies on the list of migrations being in ascending order and not empty.
int newestVersion() { return db::migrations().back().number; }

} // namespace

// Tests one backend, given at construction. It decides which form of the fixture is loaded and
// which system catalog is asked for the index.
class ServerMigrationsTest : public QObject {
    Q_OBJECT

public:
    explicit ServerMigrationsTest(Backend backend) : m_backend(backend) {}

private slots:
    void releaseDatabaseUpgradesAndKeepsEveryRecord();
    void upgradedShopServesItsRecords();
    void databaseNewerThanTheServerIsRefused();

private:
    Backend m_backend;
};

// The snapshot from before the upgrade is the reference for two later ones: after the first
// migrate run, and after a second run that finds nothing to do.
void ServerMigrationsTest::releaseDatabaseUpgradesAndKeepsEveryRecord()
{
    TestDatabase database(m_backend);
    loadRelease(m_backend, database.url());
    const auto before = snapshot(database.url());
    // Fixed row counts show that the fixture really was loaded. Without them, empty tables before
    // and after would compare as equal.
    QCOMPARE(before.at("products").size(), std::size_t(4));
    QCOMPARE(before.at("customers").size(), std::size_t(3));
    QCOMPARE(before.at("sales").size(), std::size_t(6));
    QCOMPARE(before.at("sale_items").size(), std::size_t(7));

    const auto first = ServerProcess::runCommand({"migrate", "--database", QString::fromStdString(database.url())});
    QVERIFY2(first.exitCode == 0, qPrintable(first.err));
    // The colon ends the number, so "Applied migration 1: " is not found in the line of a
    // migration 10. The full stop after the schema version below does the same.
    for (const auto &step : db::migrations())
        QVERIFY2(first.out.contains(QString("Applied migration %1: ").arg(step.number)), qPrintable(first.out));
    QVERIFY(first.out.contains(QString("The database is at schema version %1.").arg(newestVersion())));
    QCOMPARE(snapshot(database.url()), before);

    // What the steps added: versions start at 1, sale lines know their
    // product's name and SKU unless the product was deleted before.
    auto connection = db::openDatabase(database.url())->connect();
    // Four is the number of products loaded, so none of them may have been left without a version
    // or given a different one.
    QCOMPARE(connection->query("SELECT COUNT(*) FROM products WHERE version = 1").at(0).integer(0), 4);
    QStringList names;
    // The query has no ORDER BY, so the names are sorted before they are compared. A null name
    // becomes "-", and a missing SKU leaves nothing after the slash, as in "Lemon cake/". The
    // seven entries stand for the seven sale lines.
    for (const auto &line : connection->query("SELECT product_name, product_sku FROM sale_items"))
        names << (line.isNull(0) ? QString("-") : QString::fromStdString(line.text(0) + "/" + line.at(1).value_or("")));
    names.sort();
    QCOMPARE(names, QStringList({"-", "Green tea/TEA-01", "Green tea/TEA-01", "Lemon cake/", "Lemon cake/",
                                 "Olive soap/SOAP-7", "Rye bread/RYE"}));
    // Products are found by their exact SKU through an index.
    const char *skuIndex = m_backend == Backend::Sqlite
                               ? "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'products_org_sku'"
                               : "SELECT COUNT(*) FROM pg_indexes WHERE indexname = 'products_org_sku'";
    QCOMPARE(connection->query(skuIndex).at(0).integer(0), 1);

    // Again: nothing left to do.
    const auto again = ServerProcess::runCommand({"migrate", "--database", QString::fromStdString(database.url())});
    QCOMPARE(again.exitCode, 0);
    // The exit code is 0 whether or not steps ran, so it takes the missing text to show that no
    // migration was applied a second time.
    QVERIFY(!again.out.contains("Applied migration"));
    QVERIFY(again.out.contains(QString("The database is at schema version %1.").arg(newestVersion())));
    QCOMPARE(snapshot(database.url()), before);
}

void ServerMigrationsTest::upgradedShopServesItsRecords()
{
    TestDatabase database(m_backend);
    loadRelease(m_backend, database.url());
    // Serving upgrades the database first.
    ServerProcess server(database.url());
    QVERIFY2(server.listening(), qPrintable(server.errorOutput()));
    // Asked over a connection of the test's own once the server is listening, because the upgrade
    // has to be finished by then.
    QCOMPARE(db::schemaVersion(*db::openDatabase(database.url())->connect()), newestVersion());
    auto client = server.client();
    // The login is checked against the password hash kept in the fixture, so kPassword has to stay
    // the one that hash was made from.
    const Reply login = request(*client, "POST", "/api/v1/auth/login",
                                Json{{"username", "fixture-anna"}, {"password", kPassword}});
    QCOMPARE(login.status, 200);
    const std::string token = login.body["token"].get<std::string>();

    const Reply products = request(*client, "GET", "/api/v1/products", std::nullopt, token);
    QCOMPARE(products.status, 200);
    // The fixture holds four products, three customers and six sales, but this user gets three,
    // two and five: the lists are limited to the user's own organization.
    QCOMPARE(products.body["data"].size(), std::size_t(3));
    QCOMPARE(products.body["data"][0]["name"].get<std::string>(), std::string("Green tea"));
    QCOMPARE(products.body["data"][0]["attributes"], (Json{{"origin", "Japan"}}));
    QCOMPARE(products.body["data"][0]["version"].get<int>(), 1);
    QCOMPARE(request(*client, "GET", "/api/v1/customers", std::nullopt, token).body["data"].size(), std::size_t(2));

    const Reply sales = request(*client, "GET", "/api/v1/transactions", std::nullopt, token);
    QCOMPARE(sales.status, 200);
    QCOMPARE(sales.body["data"].size(), std::size_t(5));
    // Counting the lines keeps the nested loops from passing on sales with empty items. Six of the
    // seven lines belong to the five sales listed; the seventh belongs to the sale that is not.
    int linesSeen = 0;
    for (const auto &sale : sales.body["data"]) {
        QCOMPARE(sale["organizationId"].get<std::string>(), login.body["organizationId"].get<std::string>());
        for (const auto &line : sale["items"]) {
            ++linesSeen;
            // A product deleted before the upgrade left no name: its id only.
            if (sale["transactionDate"] == "2026-03-04T12:00:00.000")
                QVERIFY(line["productId"].is_string());
            else
                QVERIFY(line["productId"]["name"].is_string());
        }
    }
    QCOMPARE(linesSeen, 6);

    // The upgraded shop records new sales.
    const std::string tea = products.body["data"][0]["_id"].get<std::string>();
    // One tea at 4.5 makes up the whole total. The tendered amount and the change are left out,
    // and the sale is still accepted.
    const Reply sale = request(*client, "POST", "/api/v1/transactions",
                               Json{{"customerId", nullptr}, {"transactionDate", "2026-04-01T10:00:00.000"},
                                    {"totalAmount", 4.5}, {"paymentMethod", "Cash"},
                                    {"cartItems", Json::array({Json{{"productId", tea}, {"quantity", 1}, {"priceAtSale", 4.5}}})}},
                               token);
    QCOMPARE(sale.status, 201);
    QCOMPARE(sale.body["data"]["items"][0]["productId"]["name"].get<std::string>(), std::string("Green tea"));
    QCOMPARE(server.terminate(), 0);
}

// The database is migrated first, because schema_migrations has to exist before a row one version
// above the newest can go in. With a newest version of 5, the row would say 6.
void ServerMigrationsTest::databaseNewerThanTheServerIsRefused()
{
    TestDatabase database(m_backend);
    const auto made = ServerProcess::runCommand({"migrate", "--database", QString::fromStdString(database.url())});
    QCOMPARE(made.exitCode, 0);
    db::openDatabase(database.url())
        ->connect()
        ->execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, 'from the future', 0)",
                  {std::int64_t(newestVersion() + 1)});
    // Both the migrate command and a server start have to refuse the database. Port 0 lets the
    // system pick a free port, so the second call doesn't need a particular one to be unused.
    for (const QStringList &arguments :
         {QStringList{"migrate", "--database", QString::fromStdString(database.url())},
          QStringList{"--listen", "127.0.0.1:0", "--database", QString::fromStdString(database.url())}}) {
        const auto refused = ServerProcess::runCommand(arguments);
        QCOMPARE(refused.exitCode, 1);
        // The message has to name the newest version the program knows, not the higher one found
        // in the database.
        QVERIFY2(refused.err.contains(QString("newer than this kelmora-server knows (%1)").arg(newestVersion())),
                 qPrintable(refused.err));
    }
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerMigrationsTest>(argc, argv);
}

#include "tst_server_migrations.moc"
