// Every confirmed sale is stored on the real back end exactly once, through a
// network that loses answers, delays others, hangs, and through the app
// being killed between its journal write and any answer.
//
// kelmora-server runs on a throw-away SQLite database (RealServer); the
// FaultProxy stands between it and the app's HTTP client. The process also
// serves as the "till" that the kill test starts and kills (--till).

#include "coro_test.h"
#include "fault_proxy.h"
#include "real_server.h"

#include "platform/http_client.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/waiting_sales_provider.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "storage/sale_journal.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <cstdlib>
#include <cstdio>

using namespace kelmora;
using namespace kelmora::test;

namespace {

constexpr const char *tillOption = "--till";

// A sale of `quantity` units of one product at 2.50 each.
Json saleOf(const QString &productId, qint64 quantity, const QString &userId)
{
    Json line = Json::object();
    line["transactionId"] = "";
    line["productId"] = productId.toStdString();
    line["quantity"] = quantity;
    line["priceAtSale"] = 2.5;
    Json body = Json::object();
    body["organizationId"] = "";
    body["userId"] = userId.toStdString();
    body["customerId"] = nullptr;
    body["transactionDate"] = "2026-12-14T10:00:00.000";
    body["totalAmount"] = 2.5 * double(quantity);
    body["paymentMethod"] = "Cash";
    body["discount"] = 0.0;
    body["amountTendered"] = 2.5 * double(quantity);
    body["changeAmount"] = 0.0;
    body["cartItems"] = Json::array({line});
    return body;
}

// One app's session stack against `apiBaseUrl`, with its journal.
struct Till
{
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<AuthProvider> auth;
    std::shared_ptr<ApiService> api;
    std::shared_ptr<TransactionRepository> repository;
    std::shared_ptr<SaleJournal> journal;
    std::shared_ptr<WaitingSalesProvider> waiting;

    Till(const QString &apiBaseUrl, const QString &journalPath)
        : auth(StateObject::create<AuthProvider>(store, apiBaseUrl)),
          api(std::make_shared<ApiService>(auth.get(), apiBaseUrl)),
          repository(std::make_shared<TransactionRepository>(api)),
          journal(std::make_shared<SaleJournal>(journalPath)),
          waiting(StateObject::create<WaitingSalesProvider>(auth.get(), apiBaseUrl, journal))
    {
    }

    bool logIn(const QString &password)
    {
        const auto outcome = await(auth->login(QStringLiteral("demo"), password));
        return outcome.value.value_or(false);
    }
};

// The child process of the kill test: logs in, confirms one sale and waits
// for an answer that the proxy holds back, until it is killed ("sell"); or
// logs in and sends what waits in its journal ("resume").
int runTill(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 7)
        return 2;
    const QString mode = args.at(2), apiBaseUrl = args.at(3), journalPath = args.at(4), password = args.at(5),
                  productId = args.at(6);
    WaitingSalesProvider::setRetryDelaysMs({50});
    Till till(apiBaseUrl, journalPath);
    if (!till.logIn(password))
        return 3;
    if (mode == QLatin1String("sell")) {
        // Logged in; the parent holds the answers back, then says "go".
        std::printf("ready\n");
        std::fflush(stdout);
        char go[8] = {};
        if (!std::fgets(go, sizeof go, stdin))
            return 6;
        const auto outcome = await(till.waiting->deliverNewSale(
            till.repository, saleOf(productId, 1, *till.auth->userId()), *till.auth->organizationId(),
            *till.auth->userId()));
        return outcome.failed() ? 4 : 0;
    }
    // The login has started a round; wait for the journal to empty.
    for (int i = 0; i < 200 && till.journal->waitingCount() > 0; ++i)
        QTest::qWait(50);
    return till.journal->waitingCount() == 0 ? 0 : 5;
}

} // namespace

class TestExactlyOnce : public QObject
{
    Q_OBJECT

    RealServer m_server;
    QTemporaryDir m_dir;
    QString m_productId;
    int m_journals = 0;
    int m_salesBefore = 0;

    QString apiOf(const FaultProxy &proxy) const { return proxy.baseUrl() + QStringLiteral("/api/v1"); }
    QString serverApi() const { return m_server.baseUrl() + QStringLiteral("/api/v1"); }
    QString newJournalPath() { return m_dir.filePath(QStringLiteral("journal-%1.sqlite").arg(++m_journals)); }

    // What the back end holds, read without faults.
    struct Stored
    {
        int sales = -1;
        qint64 stock = -1;
    };
    Stored storedOnTheBackEnd()
    {
        Till reader(serverApi(), newJournalPath());
        Stored stored;
        if (!reader.logIn(m_server.password()))
            return stored;
        const auto sales = await(reader.api->get(QStringLiteral("transactions/count")));
        const auto product = await(reader.api->get(QStringLiteral("products/") + m_productId));
        if (sales.value && *sales.value && (**sales.value).contains("data"))
            stored.sales = (**sales.value)["data"].value("count", -1);
        if (product.value && *product.value && (**product.value).contains("data"))
            stored.stock = (**product.value)["data"].value("stock", qint64(-1));
        return stored;
    }

private slots:
    void initTestCase()
    {
        if (!m_server.available())
            QSKIP("KELMORA_SERVER_EXE is not set: the back end is not part of this build");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        WaitingSalesProvider::setRetryDelaysMs({20, 40, 80});
        // A back end that stores a sale again when its key comes again
        // cannot give exactly once, whatever the app does.
        init();
        Till probe(serverApi(), newJournalPath());
        QVERIFY(probe.logIn(m_server.password()));
        for (int i = 0; i < 2; ++i)
            QVERIFY(!await(probe.repository->postSale(saleOf(m_productId, 1, *probe.auth->userId()), "probe-key"))
                         .failed());
        if (storedOnTheBackEnd().sales != m_salesBefore + 1)
            QSKIP("this back end does not honour Idempotency-Key: it stores a repeated sale again");
    }

    // Each test starts on a fresh database with a product of 1000 units.
    void init()
    {
        http::setRequestTimeoutMs(http::defaultRequestTimeoutMs);
        QVERIFY2(m_server.start(), qPrintable(m_server.errorText()));
        Till setup(serverApi(), newJournalPath());
        QVERIFY(setup.logIn(m_server.password()));
        Json product = Json::object();
        product["name"] = "Exactly Once Tea";
        product["price"] = 2.5;
        product["stock"] = 1000;
        const auto created = await(setup.api->post(QStringLiteral("products"), product));
        QVERIFY2(!created.failed(), qPrintable(created.errorText()));
        m_productId = QString::fromStdString((**created.value)["data"]["_id"].get<std::string>());
        const Stored before = storedOnTheBackEnd();
        QCOMPARE(before.stock, qint64(1000));
        QVERIFY(before.sales >= 0);
        m_salesBefore = before.sales;
    }

    // 200 sales through a network that loses 30% of the answers after the
    // back end has handled the request, and delays a fifth of the others.
    void lostAndDelayedAnswers()
    {
        FaultProxy proxy(quint16(QUrl(m_server.baseUrl()).port()), 22);
        QVERIFY(proxy.listen());
        Till till(apiOf(proxy), newJournalPath());
        QVERIFY(till.logIn(m_server.password()));
        proxy.setLoseAnswerRate(0.3);
        proxy.setDelay(0.2, 30);

        int waited = 0;
        for (int i = 0; i < 200; ++i) {
            const auto outcome = await(till.waiting->deliverNewSale(
                till.repository, saleOf(m_productId, 1, *till.auth->userId()), *till.auth->organizationId(),
                *till.auth->userId()));
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
            if (outcome.value->waiting)
                ++waited;
        }
        // What waits goes out in later rounds, through the same faults.
        for (int round = 0; round < 200 && till.journal->waitingCount() > 0; ++round)
            await(till.waiting->sendWaiting());
        QCOMPARE(till.journal->waitingCount(), 0);
        QCOMPARE(till.journal->refusedCount(), 0);
        QVERIFY2(proxy.lostAnswers() > 40, qPrintable(QString::number(proxy.lostAnswers())));
        qInfo("%d requests forwarded, %d answers lost, %d delayed, %d sales waited", proxy.forwardedRequests(),
              proxy.lostAnswers(), proxy.delayedAnswers(), waited);

        const Stored after = storedOnTheBackEnd();
        QCOMPARE(after.sales, m_salesBefore + 200);
        QCOMPARE(after.stock, qint64(800));
    }

    // The back end takes the request and never answers: the time-out ends
    // the try, the sale waits, and it goes out once the back end is back.
    void hungBackEnd()
    {
        FaultProxy proxy(quint16(QUrl(m_server.baseUrl()).port()));
        QVERIFY(proxy.listen());
        Till till(apiOf(proxy), newJournalPath());
        QVERIFY(till.logIn(m_server.password()));
        http::setRequestTimeoutMs(400);
        proxy.setHanging(true);
        const auto outcome = await(till.waiting->deliverNewSale(
            till.repository, saleOf(m_productId, 3, *till.auth->userId()), *till.auth->organizationId(),
            *till.auth->userId()));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->waiting);
        QCOMPARE(till.journal->waitingCount(), 1);

        proxy.setHanging(false);
        http::setRequestTimeoutMs(http::defaultRequestTimeoutMs);
        await(till.waiting->sendWaiting());
        QCOMPARE(till.journal->waitingCount(), 0);
        const Stored after = storedOnTheBackEnd();
        QCOMPARE(after.sales, m_salesBefore + 1);
        QCOMPARE(after.stock, qint64(997));
    }

    // The back end is unreachable (connection refused): the sale waits and
    // goes out after the next answer of the back end.
    void refusedConnections()
    {
        FaultProxy proxy(quint16(QUrl(m_server.baseUrl()).port()));
        QVERIFY(proxy.listen());
        Till till(apiOf(proxy), newJournalPath());
        QVERIFY(till.logIn(m_server.password()));
        proxy.setRefusing(true);
        const auto outcome = await(till.waiting->deliverNewSale(
            till.repository, saleOf(m_productId, 2, *till.auth->userId()), *till.auth->organizationId(),
            *till.auth->userId()));
        QVERIFY(outcome.value && outcome.value->waiting);
        QVERIFY(proxy.setRefusing(false));
        QVERIFY(!await(till.api->get(QStringLiteral("customers"))).failed());
        QTRY_COMPARE(till.journal->waitingCount(), 0);
        QCOMPARE(storedOnTheBackEnd().stock, qint64(998));
    }

    // The app is killed (SIGKILL) after the journal write, while the back
    // end's answer is held back; started again, it sends the sale once.
    void killedAfterTheJournalWrite()
    {
        FaultProxy proxy(quint16(QUrl(m_server.baseUrl()).port()));
        QVERIFY(proxy.listen());
        const QString journalPath = newJournalPath();
        QProcess sell;
        sell.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sell.start(QCoreApplication::applicationFilePath(),
                   {tillOption, "sell", apiOf(proxy), journalPath, m_server.password(), m_productId});
        QVERIFY(sell.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += sell.readAllStandardOutput()).contains("ready\n"), 60000);
        // The sale reaches the back end; its answer is held back.
        proxy.setDelay(1.0, 60000);
        sell.write("go\n");
        QTRY_VERIFY_WITH_TIMEOUT(proxy.delayedAnswers() >= 1, 30000);
        QCOMPARE(SaleJournal(journalPath).waitingCount(), 1);
        ::kill(pid_t(sell.processId()), SIGKILL);
        QVERIFY(sell.waitForFinished());
        QCOMPARE(sell.exitStatus(), QProcess::CrashExit);

        proxy.setDelay(0, 0);
        QProcess resume;
        resume.setProcessChannelMode(QProcess::MergedChannels);
        resume.start(QCoreApplication::applicationFilePath(),
                     {tillOption, "resume", apiOf(proxy), journalPath, m_server.password(), m_productId});
        // The proxy lives in this process: its event loop must run meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(resume.state() == QProcess::NotRunning, 60000);
        QVERIFY2(resume.exitCode() == 0, resume.readAllStandardOutput().constData());
        QCOMPARE(SaleJournal(journalPath).waitingCount(), 0);
        const Stored after = storedOnTheBackEnd();
        QCOMPARE(after.sales, m_salesBefore + 1);
        QCOMPARE(after.stock, qint64(999));
    }
};

int main(int argc, char *argv[])
{
    if (argc > 1 && qstrcmp(argv[1], tillOption) == 0) {
        // The till ends at once with its code: it may be mid-request (a round
        // started by an answer), which is no concern of the test.
        const int code = runTill(argc, argv);
        std::fflush(nullptr);
        std::_Exit(code);
    }
    QCoreApplication app(argc, argv);
    TestExactlyOnce test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_exactly_once.moc"
