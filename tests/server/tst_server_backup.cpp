// kelmora-server backup and restore: a SQLite backup taken while 20 tills
// sell holds every sale answered before it began and restores to a sound
// database; a PostgreSQL round trip keeps every record; the refusals.
#include "server_process.h"
#include "storage/checks.h"
#include "storage/database.h"

#include <QtTest>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

using namespace kelmora::test;
namespace db = kelmora::server::db;

namespace {

// Runs the real server executable's backup and restore commands against throw-away databases and
// judges the outcome from outside. Each test adds the user "till" before it starts a server,
// because the HTTP calls need a token from that user's login. The SQLite test then opens the
// restored file directly to compare sales with stock, while the PostgreSQL test compares what the
// API shows before and after. The refusals run from a data table and check the exit code, the
// message and what is left on disk.
constexpr const char *kPassword = "backup test password";
constexpr int kTills = 20;
constexpr int kProducts = 5;
constexpr std::int64_t kInitialStock = 1'000'000;

using Clock = std::chrono::steady_clock;

// Answers an empty string for any status but 200, including 0 when no answer came, so callers
// check the token before they use it.
std::string login(httplib::Client &client, const std::string &username)
{
    const Reply reply = request(client, "POST", "/api/v1/auth/login", Json{{"username", username}, {"password", kPassword}});
    return reply.status == 200 ? reply.body["token"].get<std::string>() : std::string();
}

// The total follows from the same 2.5 that both tests set as the product price, so total and lines
// agree: a quantity of 3 gives 7.5.
Json saleOf(const std::string &productId, int quantity)
{
    return Json{{"customerId", nullptr},
                {"transactionDate", "2026-12-14T10:00:00.000"},
                {"totalAmount", 2.5 * quantity},
                {"paymentMethod", "Cash"},
                {"cartItems", Json::array({Json{{"productId", productId}, {"quantity", quantity}, {"priceAtSale", 2.5}}})}};
}

// What a shop's API shows of its records, for comparing two databases.
Json shopRecords(httplib::Client &client, const std::string &token)
{
    // The keys are the full paths with their query, so a lookup must use the same text, as
    // postgresRoundTrip does for "/api/v1/products?limit=100".
    Json records = Json::object();
    for (const char *path : {"/api/v1/products?limit=100", "/api/v1/customers", "/api/v1/transactions"})
        records[path] = request(client, "GET", path, std::nullopt, token).body;
    return records;
}

ServerProcess::Outcome run(const QStringList &arguments)
{
    return ServerProcess::runCommand(arguments);
}

} // namespace

// Qt Test calls the private slots in the order they are declared, and runs refusals once for each
// row that refusals_data adds.
class ServerBackupTest : public QObject {
    Q_OBJECT

private slots:
    void sqliteBackupDuringSales();
    void postgresRoundTrip();
    void refusals_data();
    void refusals();
};

void ServerBackupTest::sqliteBackupDuringSales()
{
    TestDatabase database(Backend::Sqlite);
    ServerProcess::addUser(database.url(), "Shop", "till", kPassword);
    {
        // Enough data that the copy takes a while: customers with long addresses.
        auto connection = db::openDatabase(database.url())->connect();
        // addUser has already left one row in users, so at(0) finds the shop that the customers
        // must belong to.
        const auto organization = connection->query("SELECT organization_id FROM users").at(0).text(0);
        // One transaction for all the inserts: on its own, each INSERT would be a commit in
        // SQLite, and 5000 commits are slow.
        db::WriteTransaction transaction(*connection);
        // 5000 customers with 2000 bytes each make about 10 MB of addresses to copy.
        const std::string address(2000, 'a');
        for (int i = 0; i < 5000; ++i)
            connection->execute("INSERT INTO customers (id, organization_id, name, address, created_at, updated_at)"
                                " VALUES ($1, $2, $3, $4, 0, 0)",
                                {"c" + std::to_string(i), organization, "Customer " + std::to_string(i), address});
        transaction.commit();
    }
    ServerProcess server(database.url());
    QVERIFY2(server.listening(), qPrintable(server.errorOutput()));
    auto client = server.client();
    const std::string token = login(*client, "till");
    QVERIFY(!token.empty());
    std::vector<std::string> products;
    for (int i = 0; i < kProducts; ++i) {
        // The stock of a million per product is far more than the tills can sell here, so a sale
        // is not turned down for lack of stock.
        const Reply reply = request(*client, "POST", "/api/v1/products",
                                    Json{{"name", "Product " + std::to_string(i)}, {"price", 2.5}, {"stock", kInitialStock}},
                                    token);
        QCOMPARE(reply.status, 201);
        products.push_back(reply.body["data"]["_id"].get<std::string>());
    }

    // 20 tills sell without pause from before the backup until after it.
    std::mutex mutex;
    // Shared by the tills and guarded by the mutex until they are joined; after that the test
    // reads it without the lock.
    std::vector<std::pair<std::string, Clock::time_point>> answered; // sale id, when its 201 arrived
    // The tills only count failures and the main thread checks them, because a QCOMPARE inside the
    // lambda would return from the lambda and not from the test.
    std::atomic<int> failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> tills;
    for (int t = 0; t < kTills; ++t) {
        // The index t is captured by value, since the loop goes on changing it while the thread
        // runs.
        tills.emplace_back([&, t] {
            // A client of its own for each till lets the sales reach the server side by side
            // instead of queueing for one connection.
            auto till = server.client();
            for (int i = 0; !stop; ++i) {
                // Spreads the sales over products and quantities: till 7 in round 4 sells product
                // (7 + 4) % 5 = 1 with quantity 1 + 4 % 3 = 2.
                const Reply reply = request(*till, "POST", "/api/v1/transactions",
                                            saleOf(products[static_cast<std::size_t>((t + i) % kProducts)], 1 + i % 3), token);
                // Taken after the answer, so a time before backupStart proves that the sale was
                // complete by then. Taken before the lock, so waiting for the mutex cannot push
                // the time past backupStart and drop the sale from the check.
                const auto now = Clock::now();
                if (reply.status != 201) {
                    ++failures;
                    continue;
                }
                std::lock_guard lock(mutex);
                answered.emplace_back(reply.body["data"]["_id"].get<std::string>(), now);
            }
        });
    }
    auto answeredCount = [&] {
        std::lock_guard lock(mutex);
        return answered.size();
    };
    // Makes sure that there are sales the backup must contain; the check of before >= 200 further
    // down relies on it.
    QTRY_VERIFY_WITH_TIMEOUT(answeredCount() >= 200, 60000);

    QTemporaryDir dir;
    const QString backupFile = dir.filePath("shop.backup");
    const auto backupStart = Clock::now();
    // Blocks only this thread until the command ends; the tills go on selling in theirs.
    const auto backup = run({"backup", "--database", QString::fromStdString(database.url()), "--output", backupFile});
    // Read once the backup has ended. Each of the 20 tills can have at most one sale that is
    // stored but not yet counted, so the copy holds at most about 20 more than this number.
    // Waiting for 100 more therefore makes the final list longer than the copy.
    const std::size_t answeredDuringBackup = answeredCount();
    QTRY_VERIFY_WITH_TIMEOUT(answeredCount() >= answeredDuringBackup + 100, 60000);
    stop = true;
    for (auto &till : tills)
        till.join();
    QCOMPARE(backup.exitCode, 0);
    QVERIFY2(backup.out.contains("Backup written"), qPrintable(backup.out + backup.err));
    QCOMPARE(failures.load(), 0);
    // Looks at the two read bits alone: neither the group nor others may read the backup, whatever
    // the owner's bits are.
    QCOMPARE(QFile::permissions(backupFile) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());

    const TestDatabase restoredDatabase(Backend::Sqlite);
    // The target is new and holds no data, so the restore needs no --force.
    const auto restore = run({"restore", "--database", QString::fromStdString(restoredDatabase.url()), "--input", backupFile});
    QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));

    // Opens the file directly, without a server, so that the checks see the tables as the restore
    // left them.
    auto restored = db::openDatabase(restoredDatabase.url())->connect();
    QCOMPARE(QString::fromStdString(restored->query("PRAGMA integrity_check").at(0).text(0)), QString("ok"));
    QVERIFY(db::consistencyProblems(*restored, db::Kind::Sqlite).empty());
    std::set<std::string> restoredSales;
    for (const auto &row : restored->query("SELECT id FROM sales"))
        restoredSales.insert(row.text(0));
    int before = 0;
    // Only sales answered before the start must be there. One answered while the copy ran may be
    // in it or not, so it is not checked here.
    for (const auto &[id, at] : answered) {
        if (at < backupStart) {
            ++before;
            QVERIFY2(restoredSales.count(id) == 1, ("sale answered before the backup is missing: " + id).c_str());
        }
    }
    // Without this the loop above could pass without having checked a single sale.
    QVERIFY(before >= 200);
    QVERIFY(restoredSales.size() < answered.size()); // the copy is of one moment, not of the end
    // One moment: each product's stock is what its restored sales left.
    for (const auto &product : products) {
        // Stock and sale lines change together, so a copy that mixed two moments would break the
        // sum. If the restored lines of a product add up to 130, its stock must be 999,870.
        const auto stock = restored->query("SELECT stock FROM products WHERE id = $1", {product}).at(0).integer(0);
        // SUM over no rows gives NULL; COALESCE turns it into 0 for a product without restored
        // sales.
        const auto sold = restored->query("SELECT COALESCE(SUM(quantity), 0) FROM sale_items WHERE product_id = $1",
                                          {product}).at(0).integer(0);
        QCOMPARE(stock + sold, kInitialStock);
    }

    // The server serves the restored database.
    ServerProcess again(restoredDatabase.url());
    QVERIFY(again.listening());
    auto againClient = again.client();
    // This login also shows that the user and the password came along with the backup.
    const std::string againToken = login(*againClient, "till");
    QVERIFY(!againToken.empty());
    // The first entry is among the 200 answered before the backup started, so the copy must hold
    // it.
    QCOMPARE(request(*againClient, "GET", "/api/v1/transactions/" + answered.front().first, std::nullopt, againToken).status,
             200);
    // The first server ran through the backup and the restore, and must still end cleanly.
    QCOMPARE(server.terminate(), 0);
}

void ServerBackupTest::postgresRoundTrip()
{
    if (qEnvironmentVariableIsEmpty("KELMORA_TEST_POSTGRES_URL"))
        QSKIP("KELMORA_TEST_POSTGRES_URL is not set (tests/support/with-services starts a PostgreSQL)");
    TestDatabase database(Backend::Postgres);
    ServerProcess::addUser(database.url(), "Shop", "till", kPassword);
    Json original;
    {
        ServerProcess server(database.url());
        QVERIFY(server.listening());
        auto client = server.client();
        const std::string token = login(*client, "till");
        QVERIFY(!token.empty());
        const Reply product = request(*client, "POST", "/api/v1/products",
                                      Json{{"name", "Tea"}, {"price", 2.5}, {"stock", 40}, {"sku", "T-1"},
                                           {"attributes", Json{{"size", "large"}}}},
                                      token);
        QCOMPARE(product.status, 201);
        QCOMPARE(request(*client, "POST", "/api/v1/customers", Json{{"name", "Ann"}, {"email", "ann@example.com"}}, token)
                     .status,
                 201);
        for (int i = 1; i <= 3; ++i)
            QCOMPARE(request(*client, "POST", "/api/v1/transactions",
                             saleOf(product.body["data"]["_id"].get<std::string>(), i), token)
                         .status,
                     201);
        original = shopRecords(*client, token);
        // Sales of 1, 2 and 3 pieces take 6 from the stock of 40, which leaves 34.
        QCOMPARE(original["/api/v1/products?limit=100"]["data"][0]["stock"].get<int>(), 34);

        // Taken while the server runs.
        QTemporaryDir dir;
        const QString backupFile = dir.filePath("shop.dump");
        const auto backup = run({"backup", "--database", QString::fromStdString(database.url()), "--output", backupFile});
        QVERIFY2(backup.exitCode == 0, qPrintable(backup.err));

        // Declared before restoredServer, so it is destroyed after it: the server ends first and
        // its database is dropped next.
        TestDatabase target(Backend::Postgres);
        const QStringList restoreArgs{"restore", "--database", QString::fromStdString(target.url()), "--input", backupFile};
        const auto restore = run(restoreArgs);
        QVERIFY2(restore.exitCode == 0, qPrintable(restore.err));
        // Matches what was entered above: the product Tea, the customer Ann and the three sales.
        QVERIFY(restore.out.contains("1 products, 1 customers, 3 sales"));
        // Restoring over data needs --force, and then replaces it.
        const auto refused = run(restoreArgs);
        QCOMPARE(refused.exitCode, 1);
        QVERIFY(refused.err.contains("--force"));
        // The same arguments as the refused run, so the flag alone makes the difference.
        const auto forced = run(restoreArgs + QStringList{"--force"});
        QVERIFY2(forced.exitCode == 0, qPrintable(forced.err));

        ServerProcess restoredServer(target.url());
        QVERIFY(restoredServer.listening());
        auto restoredClient = restoredServer.client();
        const std::string restoredToken = login(*restoredClient, "till");
        QVERIFY(!restoredToken.empty());
        // Compares the printed JSON. Json keeps the order of its keys, so the order of fields and
        // records has to match as well as the values.
        QCOMPARE(shopRecords(*restoredClient, restoredToken).dump(2), original.dump(2));
    }
}

void ServerBackupTest::refusals_data()
{
    // The command is a key that refusals() turns into arguments, and the message is a part of the
    // expected error text.
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("message");
    QTest::newRow("backup of a missing database") << "backup missing" << "no SQLite database";
    QTest::newRow("backup over the database") << "backup self" << "must not overwrite the database";
    QTest::newRow("restore of a missing file") << "restore missing" << "no backup file";
    QTest::newRow("restore of a text file") << "restore text" << "not a sound SQLite backup";
    QTest::newRow("restore over data") << "restore over" << "already holds data";
}

void ServerBackupTest::refusals()
{
    QFETCH(QString, command);
    QFETCH(QString, message);
    QTemporaryDir dir;
    TestDatabase database(Backend::Sqlite);
    ServerProcess::addUser(database.url(), "Shop", "till", kPassword);
    const QString url = QString::fromStdString(database.url());
    // Cuts off the 7 characters of "sqlite:", so "sqlite:/tmp/x.db" becomes "/tmp/x.db".
    const QString path = url.mid(7);
    QFile text(dir.filePath("notes.txt"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    // A file of nothing but 'x' lacks the header that a SQLite file begins with.
    text.write(QByteArray(4096, 'x'));
    text.close();
    const QString goodBackup = dir.filePath("good.backup");
    // Made in each row although only "restore over" reads it, and made before the snapshot below,
    // so that the snapshot shows the file as the refused command finds it.
    QCOMPARE(run({"backup", "--database", url, "--output", goodBackup}).exitCode, 0);
    const QByteArray before = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();

    QStringList arguments;
    // A command that matches none of the names ends in the last branch, the restore over data, so
    // a new row needs a branch of its own.
    if (command == "backup missing")
        arguments = {"backup", "--database", "sqlite:" + dir.filePath("nothing.db"), "--output", dir.filePath("b")};
    else if (command == "backup self")
        arguments = {"backup", "--database", url, "--output", path};
    else if (command == "restore missing")
        arguments = {"restore", "--database", "sqlite:" + dir.filePath("new.db"), "--input", dir.filePath("none")};
    else if (command == "restore text")
        arguments = {"restore", "--database", "sqlite:" + dir.filePath("new.db"), "--input", text.fileName()};
    else
        arguments = {"restore", "--database", url, "--input", goodBackup};
    const auto outcome = run(arguments);
    // A refusal ends with 1; tst_server_cli.cpp expects 2 for mistakes in the command line or the
    // settings.
    QCOMPARE(outcome.exitCode, 1);
    QVERIFY2(outcome.err.contains(message), qPrintable(outcome.err));
    // SQLite by default creates a file that it is asked to open, so a backup of a missing database
    // could leave an empty one behind.
    QVERIFY(!QFile::exists(dir.filePath("nothing.db")));
    QVERIFY(!QFile::exists(dir.filePath("b")));
    QFile after(path);
    QVERIFY(after.open(QIODevice::ReadOnly));
    QCOMPARE(after.readAll(), before); // the database is untouched
    // No half-written file is left beside the output.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).filter("partial").size(), 0);
}

// A plain main with a single run: each test picks its own backend, so runOnEachBackend is not
// needed.
QTEST_GUILESS_MAIN(ServerBackupTest)
#include "tst_server_backup.moc"
