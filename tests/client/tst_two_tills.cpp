// Two tills (two session stacks, each with its own sales screen state,
// product list and sale journal) sell the same product at the same time on
// one real back end, on SQLite and on PostgreSQL: no sale is lost, the stock
// on the back end counts every unit sold, and each till shows the back end's
// number after its next load. The stock update after a sale carries the
// version the till loaded (If-Match); on 412 the till takes the back end's
// product without an error.

#include "coro_test.h"
#include "real_server.h"

#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "providers/waiting_sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "storage/sale_journal.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// Far more than the rounds can sell, so the stock never runs out. Till a sells 1, 2, 3 in turn, 24
// units over 12 rounds, and till b sells 24, leaving 452.
constexpr qint64 initialStock = 500;
constexpr int rounds = 12;

// The members stand in the order they depend on each other: later ones are built from earlier
// ones, some through raw pointers. Members are destroyed in reverse, so the screen goes first and
// auth outlives what points to it.
struct Till
{
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<AuthProvider> auth;
    std::shared_ptr<ApiService> api;
    std::shared_ptr<WaitingSalesProvider> waiting;
    std::shared_ptr<ProductProvider> products;
    std::shared_ptr<CustomerProvider> customers;
    std::shared_ptr<SalesProvider> sales;
    std::unique_ptr<SalesScreenState> screen = std::make_unique<SalesScreenState>();

    // The initializers run in the order of the member declarations, so auth and api exist before
    // the providers that take them. A till has its own journal file, given by journalPath.
    Till(const QString &apiBaseUrl, const QString &journalPath)
        : auth(StateObject::create<AuthProvider>(store, apiBaseUrl)),
          api(std::make_shared<ApiService>(auth.get(), apiBaseUrl)),
          waiting(StateObject::create<WaitingSalesProvider>(auth.get(), apiBaseUrl,
                                                            std::make_shared<SaleJournal>(journalPath))),
          products(StateObject::create<ProductProvider>(std::make_shared<ProductRepository>(api))),
          customers(StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(api))),
          sales(StateObject::create<SalesProvider>(auth.get(), std::make_shared<TransactionRepository>(api),
                                                   waiting.get()))
    {
        screen->setProductProvider(products.get());
        screen->setCustomerProvider(customers.get());
        screen->setSalesProvider(sales.get());
        screen->setAuthProvider(auth.get());
        // Nobody is there to answer, so each question is answered with Yes. The lambda holds this,
        // so a till must stay where it was built; the connection ends with the screen.
        QObject::connect(screen.get(), &SalesScreenState::confirmationRequested, screen.get(),
                         [this] { screen->answerConfirmation(SalesScreenState::Answer::Yes); });
    }
    // Closes the screen while the providers it was given are still alive.
    ~Till() { screen->close(); }

    // Looks in what this till has loaded, without asking the back end; empty when the product is
    // not in its list.
    std::optional<Product> loaded(const QString &id) const { return products->getProductById(id); }
};

// Empty when the variable is not set, which the test takes as a reason to skip.
QString adminPostgresUrl()
{
    return qEnvironmentVariable("KELMORA_TEST_POSTGRES_URL");
}

// Blocks for up to a minute. ON_ERROR_STOP makes psql report a failed statement through its exit
// code; a psql that can't be started also gives false.
bool runSql(const QString &sql)
{
    QProcess psql;
    psql.start(QStringLiteral("psql"), {adminPostgresUrl(), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                                        QStringLiteral("-q"), QStringLiteral("-c"), sql});
    return psql.waitForFinished(60000) && psql.exitStatus() == QProcess::NormalExit && psql.exitCode() == 0;
}

} // namespace

class TestTwoTills : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Skipping here skips the whole class, not just one row.
        if (qEnvironmentVariableIsEmpty("KELMORA_SERVER_EXE"))
            QSKIP("KELMORA_SERVER_EXE is not set: the back end is not part of this build");
    }

    void concurrentSalesOfOneProduct_data()
    {
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgres") << "postgres";
    }

    void concurrentSalesOfOneProduct()
    {
        QFETCH(QString, backend);
        QTemporaryDir dir;
        RealServer server;
        QString database;
        QString postgresName;
        if (backend == QLatin1String("sqlite")) {
            // The database file lies in the temporary directory and goes away with it.
            database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("kelmora.db"));
        } else {
            const QString admin = adminPostgresUrl();
            // Skips this row alone; the SQLite row has its own result.
            if (admin.isEmpty())
                QSKIP("KELMORA_TEST_POSTGRES_URL is not set: the PostgreSQL run is skipped");
            // The random part keeps runs on one server apart. It consists of hex digits without
            // dashes, so the name needs no quoting in SQL.
            postgresName = QStringLiteral("kelmora_tills_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
            QVERIFY2(runSql(QStringLiteral("CREATE DATABASE ") + postgresName), "CREATE DATABASE failed");
            // The admin URL has to name the database postgres followed by a query part, since that
            // piece of text is what gets replaced.
            database = QString(admin).replace(QStringLiteral("/postgres?"), QLatin1Char('/') + postgresName
                                                                                  + QLatin1Char('?'));
        }
        // Runs on an early return from a failed check as well. It is declared after the server and
        // directory and before the tills, so the tills are gone by then. The server stops first,
        // to let go of the database before it is dropped.
        const auto dropDatabase = qScopeGuard([&] {
            server.stop();
            if (!postgresName.isEmpty())
                runSql(QStringLiteral("DROP DATABASE IF EXISTS ") + postgresName + QStringLiteral(" WITH (FORCE)"));
        });
        QVERIFY2(server.startOn(database), qPrintable(server.errorText()));
        const QString api = server.baseUrl() + QStringLiteral("/api/v1");

        Till a(api, dir.filePath(QStringLiteral("a.sqlite")));
        Till b(api, dir.filePath(QStringLiteral("b.sqlite")));
        // A login that fails gives no value, which counts as false here.
        QVERIFY(await(a.auth->login(QStringLiteral("demo"), server.password())).value.value_or(false));
        QVERIFY(await(b.auth->login(QStringLiteral("demo"), server.password())).value.value_or(false));

        Json product = Json::object();
        product["name"] = "Aaa Shared Tea"; // first in the name order
        product["price"] = 2.5;
        product["stock"] = initialStock;
        // Created through one till; the other learns of it by loading.
        const auto created = await(a.api->post(QStringLiteral("products"), product));
        QVERIFY2(!created.failed(), qPrintable(created.errorText()));
        const QString id = QString::fromStdString((**created.value)["data"]["_id"].get<std::string>());

        for (Till *till : {&a, &b}) {
            await(till->products->fetchProducts({.isNewSearchOrFilter = true}));
            QVERIFY(till->loaded(id).has_value());
            QCOMPARE(till->loaded(id)->stock(), initialStock);
            // Without a version the stock update would have nothing to compare, and the run would
            // not test two tills in conflict.
            QVERIFY(till->loaded(id)->version().has_value());
        }

        // Both tills sell from what they loaded, at the same time.
        qint64 sold = 0;
        for (int round = 0; round < rounds; ++round) {
            // Gives 1, 2, 3 and then 1 again, so the tills often sell different amounts in a
            // round.
            const qint64 quantityA = 1 + round % 3;
            const qint64 quantityB = 2;
            // Both quantities are qint64 so that the two pairs have one type, which the braced
            // list needs.
            for (auto [till, quantity] : {std::pair{&a, quantityA}, std::pair{&b, quantityB}}) {
                // The first unit is added here and the loop adds the remaining ones, so a quantity
                // of 3 makes three calls. The product is taken from the list each time, with the
                // stock and version the till holds by then.
                till->screen->_addProductToCart(*till->loaded(id));
                for (qint64 unit = 1; unit < quantity; ++unit)
                    till->screen->_addProductToCart(*till->loaded(id));
                // Well above the price of the goods: at most 3 units at 2.5, or 7.5.
                till->screen->setAmountTenderedInput(QStringLiteral("1000"));
            }
            // Both sales are started before either is waited for. Awaiting the first one here
            // would run them one after the other and remove the overlap under test.
            auto saleA = a.screen->processSale();
            auto saleB = b.screen->processSale();
            // Polls while the event loop runs, which lets both tasks go on.
            QTRY_VERIFY_WITH_TIMEOUT(saleA.isReady() && saleB.isReady(), 30000);
            QVERIFY(a.screen->cartIsEmpty() && b.screen->cartIsEmpty());
            // Counted once both carts are empty, as the expected stock is worked out from this
            // sum.
            sold += quantityA + quantityB;
            // The stock updates (and their 412s) run on by themselves.
            QTRY_VERIFY_WITH_TIMEOUT(http::requestsInFlight() == 0, 30000);
            for (Till *till : {&a, &b})
                QVERIFY2(!till->products->errorMessage(), qPrintable(till->products->errorMessageText()));
        }
        // No sale may be left in either till's waiting list; one there would not have reached the
        // back end.
        QCOMPARE(a.waiting->waitingCount() + b.waiting->waitingCount(), 0);

        // The back end's count, read afresh, and each till after its next load.
        Till reader(api, dir.filePath(QStringLiteral("reader.sqlite")));
        QVERIFY(await(reader.auth->login(QStringLiteral("demo"), server.password())).value.value_or(false));
        // Asks for the product directly, so the number doesn't come from either till's list.
        const auto stored = await(reader.api->get(QStringLiteral("products/") + id));
        QVERIFY2(!stored.failed(), qPrintable(stored.errorText()));
        // With 48 units sold this is 500 - 48 = 452. A lost update would leave the number higher.
        QCOMPARE((**stored.value)["data"]["stock"].get<qint64>(), initialStock - sold);
        for (Till *till : {&a, &b}) {
            // A till may still hold an older number after the last round, so it loads again before
            // the comparison.
            await(till->products->fetchProducts({.isNewSearchOrFilter = true}));
            QCOMPARE(till->loaded(id)->stock(), initialStock - sold);
        }
    }
};

QTEST_MAIN(TestTwoTills)
#include "tst_two_tills.moc"
