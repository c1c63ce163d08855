// The sale journal and the sales that wait in it: durable storage in a real
// SQLite file, one idempotency key per sale on every try, retries of
// transport failures, and the later sending with the right session only,
// against the scripted HTTP server on 127.0.0.1.

#include "log_capture.h"
#include "tst_sales_support.h"

#include "platform/http_client.h"
#include "providers/sales_provider.h"
#include "providers/waiting_sales_provider.h"
#include "repositories/transaction_repository.h"
#include "storage/sale_journal.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

const QString salesPath = QStringLiteral("/api/v1/transactions");

QByteArray storedSale(const QString &id)
{
    return QStringLiteral(R"({"data":{"_id":"%1","organizationId":"org-1","userId":"u1","customerId":null,)"
                          R"("transactionDate":"2025-06-30T10:20:30.000","totalAmount":20,"paymentMethod":"Cash",)"
                          R"("discount":0,"amountTendered":20,"changeAmount":0,"items":[]}})")
        .arg(id)
        .toUtf8();
}

Json saleBody(double total)
{
    Json body = Json::object();
    body["organizationId"] = "";
    body["userId"] = "u1";
    body["totalAmount"] = total;
    body["cartItems"] = Json::array();
    return body;
}

JournalSale journalSale(const QString &key, const QString &user, double total)
{
    JournalSale sale;
    sale.idempotencyKey = key;
    sale.organizationId = QStringLiteral("org-1");
    sale.userId = user;
    sale.body = saleBody(total);
    sale.confirmedAt = QDateTime::currentDateTimeUtc();
    return sale;
}

QStringList keysOf(const QList<RecordedRequest> &requests)
{
    QStringList keys;
    for (const RecordedRequest &request : requests)
        keys << QString::fromUtf8(request.header("Idempotency-Key"));
    return keys;
}

QStringList journalKeys(const QList<JournalSale> &sales)
{
    QStringList keys;
    for (const JournalSale &sale : sales)
        keys << sale.idempotencyKey;
    return keys;
}

// A session against the scripted server, a journal in a temporary folder and
// the waiting sales around them; short retry delays.
struct Till
{
    Backend backend;
    QTemporaryDir dir;
    std::shared_ptr<SaleJournal> journal = std::make_shared<SaleJournal>(dir.filePath("journal.sqlite"));
    std::shared_ptr<WaitingSalesProvider> waiting =
        StateObject::create<WaitingSalesProvider>(backend.auth.get(), backend.apiBaseUrl, journal);
    std::shared_ptr<TransactionRepository> repository = std::make_shared<TransactionRepository>(backend.api);

    Till() { WaitingSalesProvider::setRetryDelaysMs({20, 40}); }
    ~Till()
    {
        http::setRequestTimeoutMs(http::defaultRequestTimeoutMs);
        WaitingSalesProvider::setRetryDelaysMs({500, 1000, 2000});
    }

    Outcome<WaitingSalesProvider::Delivery> deliver(double total = 20)
    {
        return await(waiting->deliverNewSale(repository, saleBody(total), QStringLiteral("org-1"),
                                             QStringLiteral("u1")));
    }
};

QList<RecordedRequest> salesRequests(Backend &backend)
{
    QList<RecordedRequest> out;
    for (const RecordedRequest &request : backend.server.requests())
        if (request.path == salesPath)
            out << request;
    return out;
}

// A login that leaves the scripted answers in place (Backend::logIn clears
// them): the round the login starts meets them.
bool logInKeepingScripts(Backend &backend, const QString &userId)
{
    backend.server.reply("POST", Backend::path(QStringLiteral("auth/login")),
                         Response::json(200, QStringLiteral(R"({"token":"tok-1","userId":"%1",)"
                                                            R"("organizationId":"org-1","expiresIn":3600})")
                                                 .arg(userId)
                                                 .toUtf8()));
    const auto outcome = await(backend.auth->login(QStringLiteral("clerk"), QStringLiteral("pw")));
    return outcome.finished && !outcome.error;
}

} // namespace

class TestWaitingSales : public QObject
{
    Q_OBJECT

private slots:
    // What the journal holds survives closing and opening the file again,
    // in order; a refused sale is set aside, and removal is for good.
    void journalKeepsSalesAcrossReopening()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("journal.sqlite");
        {
            SaleJournal journal(path);
            for (const char *key : {"k1", "k2", "k3"}) {
                JournalSale sale = journalSale(key, "u1", 12.5);
                journal.add(sale);
                QVERIFY(sale.sequence > 0);
            }
            journal.markRefused("k2", "Product not found");
        }
        SaleJournal reopened(path);
        QCOMPARE(journalKeys(reopened.waiting()), QStringList({"k1", "k3"}));
        const QList<JournalSale> refused = reopened.refused();
        QCOMPARE(journalKeys(refused), QStringList({"k2"}));
        QCOMPARE(refused.first().refusal, std::optional<QString>("Product not found"));
        QCOMPARE(refused.first().totalAmount(), 12.5);
        QCOMPARE(json::dump(refused.first().body), json::dump(saleBody(12.5)));
        reopened.remove("k1");
        QCOMPARE(reopened.waitingCount(), 1);
        QCOMPARE(reopened.refusedCount(), 1);

        // The same key twice is refused by the file: one sale, one key.
        JournalSale twice = journalSale("k3", "u1", 1);
        QVERIFY_THROWS_EXCEPTION(JournalError, reopened.add(twice));
    }

    void journalInAFolderThatCannotBeWrittenFails()
    {
        QVERIFY_THROWS_EXCEPTION(JournalError, SaleJournal("/proc/no-such-folder/journal.sqlite"));
    }

    // Every answer that is no answer is tried again, under the same key,
    // until the back end answers; the journal lets the stored sale go.
    void transportFailuresAreRetriedWithTheSameKey_data()
    {
        QTest::addColumn<QList<Response>>("answers");
        QTest::addColumn<QString>("expected"); // stored | waiting | refused
        // The least number of tries: Qt's HTTP client itself sends a request
        // again, once, when a reused connection is closed without an answer
        // (under the same key, like every try).
        QTest::addColumn<int>("tries");
        const Response stored = Response::json(201, storedSale("t1"));
        QTest::newRow("answered at once") << QList<Response>{stored} << "stored" << 1;
        QTest::newRow("503 then stored") << QList<Response>{Response::json(503, R"({"message":"busy"})"), stored}
                                         << "stored" << 2;
        QTest::newRow("dropped, 502, stored")
            << QList<Response>{Response::dropConnection(), Response::text(502, "Bad Gateway", "text/html", "<h1>"),
                               stored}
            << "stored" << 3;
        QTest::newRow("never answered") << QList<Response>{} << "waiting" << 3;
        QTest::newRow("refused with a message")
            << QList<Response>{Response::json(409, R"({"message":"Not enough stock for Tea"})")} << "refused" << 1;
        QTest::newRow("500 then refused")
            << QList<Response>{Response::json(500, "{}"), Response::json(400, R"({"message":"Bad sale"})")}
            << "refused" << 2;
    }

    void transportFailuresAreRetriedWithTheSameKey()
    {
        QFETCH(QList<Response>, answers);
        QFETCH(QString, expected);
        QFETCH(int, tries);
        Till till;
        QVERIFY(till.backend.logIn("u1"));
        for (const Response &answer : answers)
            till.backend.server.reply("POST", salesPath, answer);
        till.backend.server.setDefault("POST", salesPath, Response::dropConnection());
        LogCapture log;

        const auto outcome = till.deliver();

        const QStringList keys = keysOf(till.backend.server.requests());
        QVERIFY2(keys.size() >= tries, qPrintable(keys.join(' ')));
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
                     .match(keys.first())
                     .hasMatch(),
                 qPrintable(keys.first()));
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 1);
        if (expected == "stored") {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
            QCOMPARE(outcome.value->stored->id(), std::optional<QString>("t1"));
            QCOMPARE(till.journal->waitingCount(), 0);
        } else if (expected == "waiting") {
            QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
            QVERIFY(outcome.value->waiting);
            QCOMPARE(journalKeys(till.journal->waiting()), QStringList{keys.first()});
            QCOMPARE(till.waiting->waitingCount(), 1);
            QVERIFY(log.contains("Sale saved on this till, waiting to be sent: "));
        } else {
            QVERIFY(outcome.failed());
            QVERIFY2(outcome.errorText().startsWith("Exception: "), qPrintable(outcome.errorText()));
            QCOMPARE(till.journal->waitingCount() + till.journal->refusedCount(), 0);
        }
    }

    // A back end that takes the sale and never answers: the time-out ends
    // the try, no second try is started past it, and the sale waits.
    void hungBackEndLeavesTheSaleWaiting()
    {
        Till till;
        QVERIFY(till.backend.logIn("u1"));
        http::setRequestTimeoutMs(300);
        till.backend.server.reply("POST", salesPath, Response::json(201, storedSale("t1")).heldUntilReleased());
        const auto outcome = till.deliver();
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->waiting);
        QCOMPARE(till.backend.server.requestCount(), 1);
        QCOMPARE(till.journal->waitingCount(), 1);
        till.backend.server.releaseAll();
    }

    // Without a journal nothing can wait: the failure reaches the screen,
    // which keeps the cart.
    void withoutAJournalAnUnansweredSaleFails()
    {
        Backend backend;
        QVERIFY(backend.logIn("u1"));
        WaitingSalesProvider::setRetryDelaysMs({10});
        auto waiting = StateObject::create<WaitingSalesProvider>(backend.auth.get(), backend.apiBaseUrl, nullptr);
        auto repository = std::make_shared<TransactionRepository>(backend.api);
        backend.server.setDefault("POST", salesPath, Response::dropConnection());
        const auto outcome = await(waiting->deliverNewSale(repository, saleBody(5), "org-1", "u1"));
        WaitingSalesProvider::setRetryDelaysMs({500, 1000, 2000});
        QVERIFY(outcome.failed());
        QVERIFY2(outcome.errorText().startsWith("ClientException: "), qPrintable(outcome.errorText()));
    }

    // The sales state hands an unanswered sale to the journal: the cart is
    // emptied, no failure is recorded, and the result says it waits.
    void salesProviderReportsAWaitingSale()
    {
        Till till;
        QVERIFY(till.backend.logIn("u1"));
        auto provider = StateObject::create<SalesProvider>(till.backend.auth.get(), till.repository,
                                                           till.waiting.get());
        for (int i = 0; i < 3; ++i)
            till.backend.server.reply("POST", salesPath, Response::json(503, "{}"));
        const QList<TransactionItem> lines{
            TransactionItem(std::nullopt, QString(), QString(), "p1", std::nullopt, 2, 10.0)};
        const Transaction screenSale({.organizationId = "org-1", .userId = "u1",
                                      .transactionDate = DateTime::nowLocal(), .totalAmount = 20,
                                      .paymentMethod = "Cash", .amountTendered = 20});
        const auto outcome = await(provider->recordSale(screenSale, lines));
        QVERIFY2(!outcome.failed(), qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->waiting);
        QVERIFY(!outcome.value->success);
        QVERIFY(provider->cartItems().isEmpty());
        QVERIFY(!provider->errorMessage());
        QVERIFY(!provider->isLoading());
        const QList<JournalSale> saved = till.journal->waiting();
        QCOMPARE(saved.size(), 1);
        QCOMPARE(saved.first().userId, QString("u1"));
        QCOMPARE(saved.first().organizationId, QString("org-1"));
        QCOMPARE(saved.first().body["cartItems"].size(), 1u);
    }

    // Sending what waits, as a login starts it: only the session's own
    // sales, in order; a refusal is kept aside with its message and the
    // round goes on; a sale without answer ends the round and waits.
    void sendingWaitingSalesKeepsOrderSessionAndRefusals()
    {
        Till till;
        for (const auto &[key, user] : {std::pair{"a1", "u1"}, {"b1", "u2"}, {"a2", "u1"}, {"a3", "u1"}, {"a4", "u1"}}) {
            JournalSale sale = journalSale(key, user, 10);
            till.journal->add(sale);
        }
        // Logged out: nothing goes.
        QVERIFY(!await(till.waiting->sendWaiting()).failed());
        QCOMPARE(till.backend.server.requestCount(), 0);

        till.backend.server.setDefault("POST", salesPath, Response::json(503, "{}"));
        till.backend.server.reply("POST", salesPath, Response::json(201, storedSale("t1")));
        till.backend.server.reply("POST", salesPath, Response::json(404, R"({"message":"Product not found"})"));
        till.backend.server.reply("POST", salesPath, Response::dropConnection());
        QVERIFY(logInKeepingScripts(till.backend, "u1"));
        QTRY_VERIFY(salesRequests(till.backend).size() >= 3);
        QTRY_VERIFY(!till.waiting->isSending());

        QStringList sent = keysOf(salesRequests(till.backend));
        sent.removeDuplicates();
        QCOMPARE(sent, QStringList({"a1", "a2", "a3"}));
        for (const RecordedRequest &request : salesRequests(till.backend))
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(journalKeys(till.journal->waiting()), QStringList({"b1", "a3", "a4"}));
        QCOMPARE(journalKeys(till.journal->refused()), QStringList({"a2"}));
        QCOMPARE(till.waiting->waitingCount(), 3);
        QCOMPARE(till.waiting->sessionWaitingCount(), 2);
        QCOMPARE(till.waiting->refusedCount(), 1);
        const QVariantMap refused = till.waiting->refusedSales().first().toMap();
        QCOMPARE(refused["message"].toString(), QString("Product not found"));
        QCOMPARE(refused["total"].toString(), QString("$10.00"));

        // Only a refused sale can be discarded.
        till.waiting->discardRefused("a3");
        till.waiting->discardRefused("a2");
        QCOMPARE(journalKeys(till.journal->waiting()), QStringList({"b1", "a3", "a4"}));
        QCOMPARE(till.waiting->refusedCount(), 0);
        QCOMPARE(till.journal->refusedCount(), 0);
    }

    // What starts a round besides a login: an answer of the back end to any
    // other request, and the period while something waits.
    void waitingSalesGoOutAfterAnswersAndByPeriod()
    {
        Till till;
        QVERIFY(till.backend.logIn("u1"));
        QTest::qWait(10);
        till.backend.server.setDefault("POST", salesPath, Response::dropConnection());
        const auto first = till.deliver();
        QVERIFY(first.value && first.value->waiting);
        QCOMPARE(till.waiting->sessionWaitingCount(), 1);

        till.backend.server.reply("GET", "/api/v1/customers", Response::json(200, R"({"data":[]})"));
        till.backend.server.setDefault("POST", salesPath, Response::json(201, storedSale("t2")));
        QVERIFY(!await(till.backend.api->get("customers")).failed());
        QTRY_COMPARE(till.journal->waitingCount(), 0);
        QCOMPARE(till.waiting->waitingCount(), 0);

        // The period alone: the back end came back, nothing else asked it.
        till.backend.server.clear();
        till.backend.server.setDefault("POST", salesPath, Response::dropConnection());
        const auto second = till.deliver();
        QVERIFY(second.value && second.value->waiting);
        till.backend.server.setDefault("POST", salesPath, Response::json(201, storedSale("t3")));
        QTest::qWait(50);
        QCOMPARE(till.journal->waitingCount(), 1);
        till.waiting->setPeriodMs(100);
        QTRY_COMPARE(till.journal->waitingCount(), 0);
        const QStringList keys = keysOf(salesRequests(till.backend));
        QVERIFY(keys.size() >= 4);
        QCOMPARE(QSet<QString>(keys.begin(), keys.end()).size(), 1);
    }
};

QTEST_MAIN(TestWaitingSales)
#include "tst_waiting_sales.moc"
