/*
 * Runs the sales provider and its repository against a scripted back end and pins down what is
 * sent, what stays in the cart and how failures are told. A recorded sale passes from the provider
 * through the repository to a POST, and its lines leave the cart only after the answer has been
 * read as a sale. Recording errors reach both the caller and the provider's error message; a
 * failed history load reaches only the message, a failed single lookup only the log. Each test has
 * its own SalesFixture, logs in where a sale needs a user, and scripts the answer before making
 * the call.
 */
#include "core/money.h"
#include "log_capture.h"
#include "providers/sales_provider.h"
#include "repositories/transaction_repository.h"
#include "tst_sales_support.h"

#include <QPointer>
#include <QRegularExpression>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

QByteArray storedSale(const QString &id, double total = 22.5)
{
    return QStringLiteral(R"({"_id":"%1","organizationId":"o1","userId":"u1","customerId":"c1",)"
                          R"("transactionDate":"2025-06-30T10:20:30.000","totalAmount":%2,"paymentMethod":"Cash",)"
                          R"("discount":3,"amountTendered":30,"changeAmount":7.5,"items":[]})")
        .arg(id)
        .arg(total)
        .toUtf8();
}

// Takes raw JSON text and does not check it, so the caller passes a complete object or array.
QByteArray dataOf(const QByteArray &inner)
{
    return "{\"data\":" + inner + "}";
}

// A line as it is before the sale is stored: no id of its own, and empty strings where a stored
// line would name what it belongs to.
TransactionItem cartLine(const QString &productId, qint64 quantity, double price)
{
    return TransactionItem(std::nullopt, QString(), QString(), productId, std::nullopt, quantity, price);
}

// What the sales screen hands over: only customer, payment method, discount,
// tendered and change count; the rest must be ignored.
Transaction screenSale(double discount, double tendered, double change)
{
    // The values to be ignored are conspicuous, such as 999 and the "ignored-" ids, so that one
    // slipping into the request would show in the body comparison.
    return Transaction({.id = "ignored-id", .organizationId = "ignored-org", .userId = "ignored-user",
                        .customerId = "c1", .transactionDate = DateTime::parseIso("2001-01-01T00:00:00Z"),
                        .totalAmount = 999, .paymentMethod = "Cash", .discount = discount,
                        .amountTendered = tendered, .changeAmount = change,
                        .items = {cartLine("ignored", 9, 9.99)}});
}

// Comes to 20.00 + 5.50 = 25.50 before any discount, and to 22.50 after the discount of 3.
QList<TransactionItem> workedExampleLines()
{
    return {cartLine("p1", 2, 10.00), cartLine("p2", 1, 5.50)};
}

} // namespace

class TestSales : public QObject
{
    Q_OBJECT
private slots:
    // The worked example: 2 x 10.00 + 1 x 5.50, discount 3, 30 tendered.
    void recordSaleSendsTheDiscountedSale()
    {
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        f.backend.reply("POST", "transactions", 201, dataOf(storedSale("t9")));
        // Attached after the login, so the entries counted below belong to the sale alone.
        NotificationLog notifications(*f.provider);
        LogCapture log;
        const QList<TransactionItem> lines = workedExampleLines();

        const auto outcome = await(f.provider->recordSale(screenSale(3, 30, 7.5), lines));
        // The error is checked before the value is used, because a failed outcome has no result to
        // read.
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        QVERIFY(outcome.value->success);
        QCOMPARE(outcome.value->transactionId, QString("t9"));
        QCOMPARE(outcome.value->transaction.id().value_or("-"), QString("t9"));

        // Only the sale is counted, so logging in must not leave a request on the server.
        QCOMPARE(f.backend.server.requestCount(), 1);
        const RecordedRequest request = f.backend.server.requests().first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.path, QString("/api/v1/transactions"));
        Json body = json::parse(request.body);
        const QString date = json::toQString(body.at("transactionDate"));
        // Local time without an offset, with milliseconds and optionally three more digits. The
        // moment itself can't be predicted, so it is replaced by "now" and the rest is compared
        // exactly.
        QVERIFY2(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}(\d{3})?$)").match(date).hasMatch(),
                 qPrintable(date));
        body["transactionDate"] = "now";
        // A byte comparison, so key order and number format count as well: 3 has to travel as 3.0.
        // The total is worked out from the lines, 2 x 10.00 + 5.50 - 3 = 22.5, not taken from the
        // screen's 999, and the user id comes from the session.
        QCOMPARE(json::dumpUtf8(body),
                 QByteArray(R"({"organizationId":"","userId":"u1","customerId":"c1","transactionDate":"now",)"
                            R"("totalAmount":22.5,"paymentMethod":"Cash","discount":3.0,"amountTendered":30.0,)"
                            R"("changeAmount":7.5,"cartItems":[)"
                            R"({"transactionId":"","productId":"p1","quantity":2,"priceAtSale":10.0},)"
                            R"({"transactionId":"","productId":"p2","quantity":1,"priceAtSale":5.5}]})"));

        // Start, the cart emptied while still loading, the end.
        QCOMPARE(notifications.entries.size(), 3);
        QCOMPARE(notifications.entries[0].isLoading, true);
        QCOMPARE(notifications.entries[1].isLoading, true);
        QCOMPARE(notifications.entries[2].isLoading, false);
        QVERIFY(!f.provider->errorMessage());
        QVERIFY(f.provider->cartItems().isEmpty());
        QCOMPARE(f.provider->currentCartTotal(), 0.0);
        // The provider emptied its own cart; the caller's list must be left as it was.
        QVERIFY(lines == workedExampleLines());

        QCOMPARE(log.matching("Cart Items::: ").size(), 1);
        // The log writes maps without quotes, so the empty organization id shows as nothing
        // between the colon and the comma.
        QCOMPARE(log.matching("Recording sale with payload: {organizationId: , userId: u1, customerId: c1").size(), 1);
        QCOMPARE(log.matching("Response from API after recording sale: {data: {_id: t9").size(), 1);
    }

    // The amounts travel as whole cents.
    // The amounts travel as whole cents. Lines are "quantity x price" pairs.
    void recordSaleAmountsInCents_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::addColumn<double>("discount");
        // A piece of the expected body running from the total to the discount, so one search
        // checks both amounts.
        QTest::addColumn<QByteArray>("amounts");
        QTest::newRow("worked example") << "2x10.00 1x5.50" << 3.0
                                        << QByteArray(R"("totalAmount":22.5,"paymentMethod":"Cash","discount":3.0,)");
        // Added as doubles this would give 0.30000000000000004; as cents it is 10 + 20 = 30, sent
        // as 0.3.
        QTest::newRow("0.10 + 0.20") << "1x0.10 1x0.20" << 0.0
                                     << QByteArray(R"("totalAmount":0.3,"paymentMethod":"Cash","discount":0.0,)");
        // In cents 3 x 10 - 10 = 20, sent as 0.2. Plain double arithmetic would leave a tail of
        // stray digits here too.
        QTest::newRow("three times 0.1 less 0.1") << "3x0.1" << 0.1
                                                  << QByteArray(R"("totalAmount":0.2,"paymentMethod":"Cash","discount":0.1,)");
        // 500 - 800 = -300 cents: the total may go below zero, and the discount is sent in full.
        QTest::newRow("discount above the total is not cut") << "1x5" << 8.0
                                                             << QByteArray(R"("totalAmount":-3.0,"paymentMethod":"Cash","discount":8.0,)");
    }
    void recordSaleAmountsInCents()
    {
        QFETCH(QString, lines);
        QFETCH(double, discount);
        QFETCH(QByteArray, amounts);
        QList<TransactionItem> cart;
        // "2x10.00 1x5.50" becomes line p0 with quantity 2 at 10.00 and line p1 with quantity 1 at
        // 5.50; the ids are numbered by the cart's size so far.
        for (const QString &pair : lines.split(' ')) {
            const QStringList parts = pair.split('x');
            cart << cartLine("p" + QString::number(cart.size()), parts[0].toLongLong(), parts[1].toDouble());
        }
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        f.backend.reply("POST", "transactions", 201, dataOf(storedSale("t1")));
        const auto outcome = await(f.provider->recordSale(screenSale(discount, 30, 0), cart));
        QVERIFY2(!outcome.error, qPrintable(outcome.errorText()));
        const QByteArray body = f.backend.server.requests().first().body;
        QVERIFY2(body.contains(amounts), body.constData());
    }

    // The cart total saturates at the limit the sales screen holds amounts
    // within, where quantity × price or the sum would not fit in 64 bits.
    void cartTotalSaturates_data()
    {
        QTest::addColumn<QString>("lines");
        QTest::newRow("one line past the limit") << "1000000000000x1000000";
        // The largest 64-bit quantity times 200 cents would wrap around if simply multiplied, so
        // the overflow has to be noticed before it happens.
        QTest::newRow("one line beyond 64 bits") << "9223372036854775807x2";
        // Each of the first two lines is 999999999999999 cents, one below the limit of
        // 1000000000000000. The second takes the sum past it, and the last cent must leave it at
        // the limit.
        QTest::newRow("lines summing past the limit") << "1x9999999999999.99 1x9999999999999.99 1x0.01";
        // This price doesn't fit in 64 bits even as a single amount, so turning it into cents has
        // to saturate before any quantity is applied.
        QTest::newRow("a price beyond 64 bits") << "1x1e300";
    }
    void cartTotalSaturates()
    {
        QFETCH(QString, lines);
        QList<TransactionItem> cart;
        for (const QString &pair : lines.split(' ')) {
            const QStringList parts = pair.split('x');
            cart << cartLine("p" + QString::number(cart.size()), parts[0].toLongLong(), parts[1].toDouble());
        }
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        // The sale is refused on purpose: a successful one would empty the cart, and there would
        // be no total left to read.
        f.backend.reply("POST", "transactions", 400, R"({"message":"Total too large"})");
        const auto outcome = await(f.provider->recordSale(screenSale(0, 0, 0), cart));
        QVERIFY(outcome.error);
        // The refused sale keeps its lines, and its total is the limit.
        QCOMPARE(f.provider->cartItems().size(), cart.size());
        QCOMPARE(f.provider->currentCartTotal(), money::fromCents(money::kLimitCents));
        const QByteArray body = f.backend.server.requests().first().body;
        // Without a discount the total sent is the limit itself, 10000000000000.0, so cart and
        // request saturate at the same value.
        QVERIFY2(body.contains(R"("totalAmount":10000000000000.0,)"), body.constData());
    }

    void recordSaleWithoutUserSendsNothing()
    {
        SalesFixture f;
        NotificationLog notifications(*f.provider);
        const auto outcome = await(f.provider->recordSale(screenSale(0, 30, 0), workedExampleLines()));
        QCOMPARE(outcome.errorText(), QString("Exception: User not authenticated. Cannot record sale."));
        // The bare text, without "Exception: " and without the "Failed to record sale: " that
        // other failures put in front.
        QCOMPARE(f.provider->errorMessageText(), QString("User not authenticated. Cannot record sale."));
        QCOMPARE(notifications.entries.size(), 2);
        QCOMPARE(f.provider->isLoading(), false);
        // The user is checked before the lines are taken over, so the cart stays as it was, here
        // empty.
        QVERIFY(f.provider->cartItems().isEmpty());
        QCOMPARE(f.backend.server.requestCount(), 0);
    }

    void recordEmptySaleSendsNothing()
    {
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        NotificationLog notifications(*f.provider);
        LogCapture log;
        const auto outcome = await(f.provider->recordSale(screenSale(0, 0, 0), {}));
        QCOMPARE(outcome.errorText(), QString("Exception: Cannot record an empty sale."));
        // One more than for a missing user: the start, the provider's own message, and then the
        // general failure handling, which replaces that message with a prefixed one.
        QCOMPARE(notifications.entries.size(), 3);
        QCOMPARE(notifications.entries[1].isLoading, false);
        QCOMPARE(notifications.entries[1].errorMessage.value_or("-"), QString("Cannot record an empty sale."));
        QCOMPARE(notifications.entries[2].errorMessage.value_or("-"),
                 QString("Failed to record sale: Exception: Cannot record an empty sale."));
        QVERIFY(log.lines().contains("Error recording sale (SalesProvider): Exception: Cannot record an empty sale."));
        QCOMPARE(f.backend.server.requestCount(), 0);
    }

    // A failed recording records the error and keeps the lines to sell, but
    // for a stored sale without an id, which arrives after the cart emptied.
    void recordSaleFailures_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("error");
        // Whether the two lines are still in the cart afterwards.
        QTest::addColumn<bool>("cartKept");
        QTest::newRow("500 with a message") << 500 << QByteArray(R"({"message":"Stock too low"})")
                                            << "Exception: Stock too low" << true;
        QTest::newRow("empty object") << 201 << QByteArray("{}")
                                      << "Exception: Failed to record transaction: Invalid response format" << true;
        // A 201 without a sale is turned down with a message of its own, while after a 401 there
        // is no answer to look into and the failure is a TypeError.
        QTest::newRow("401 leaves no answer") << 401 << QByteArray() << "TypeError: " << true;
        QTest::newRow("stored sale unreadable") << 201 << dataOf(R"({"_id":"t1","organizationId":"o1"})")
                                                << "TypeError: " << true;
        // The sale reads well enough for the repository, so the cart is emptied; the provider
        // fails only afterwards, when it needs the id. The back end has stored the sale by then.
        // The replacement relies on storedSale writing the id with a comma right after it.
        QTest::newRow("stored sale without id")
            << 201 << dataOf(QByteArray(storedSale("x")).replace(R"("_id":"x",)", ""))
            << "TypeError: " << false;
    }
    void recordSaleFailures()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, error);
        QFETCH(bool, cartKept);
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        f.backend.reply("POST", "transactions", status, answer);
        LogCapture log;
        const auto outcome = await(f.provider->recordSale(screenSale(3, 30, 7.5), workedExampleLines()));
        QVERIFY2(startsAs(outcome.errorText(), error), qPrintable(outcome.errorText()));
        // The provider's message is the caller's error with a prefix, so the two must not drift
        // apart.
        QCOMPARE(f.provider->errorMessageText(), "Failed to record sale: " + outcome.errorText());
        QCOMPARE(f.provider->isLoading(), false);
        QVERIFY(log.lines().contains("Error recording sale (SalesProvider): " + outcome.errorText()));
        QCOMPARE(f.provider->cartItems().size(), cartKept ? 2 : 0);
        if (cartKept) {
            // The cart total leaves out the discount: 25.5, although the request carried 22.5.
            QCOMPARE(f.provider->currentCartTotal(), 25.5);
            // This second log line, without "(SalesProvider)", is expected only where the
            // recording itself failed, not where just the id was missing afterwards.
            QVERIFY(log.lines().contains("Error recording sale: " + outcome.errorText()));
        }
    }

    // A refused sale's lines stay in the cart; a later attempt without a
    // session leaves them as they are.
    void cartSurvivesALaterRefusal()
    {
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        f.backend.reply("POST", "transactions", 500, R"({"message":"down"})");
        QVERIFY(await(f.provider->recordSale(screenSale(0, 30, 4.5), workedExampleLines())).error);
        // Awaited, so that the user id is gone before the next attempt; the line below makes sure
        // of it.
        QVERIFY(!await(f.backend.auth->logout()).error);
        QVERIFY(!f.backend.auth->userId());
        // A different line, p9, is offered, so a cart that took it over before the user check
        // would differ from the worked example.
        QVERIFY(await(f.provider->recordSale(screenSale(0, 1, 0), {cartLine("p9", 1, 1.0)})).error);
        QVERIFY(f.provider->cartItems() == workedExampleLines());
        f.provider->clearCart();
        QVERIFY(f.provider->cartItems().isEmpty());
        // Clearing the cart also clears the error the refused sale left behind.
        QVERIFY(!f.provider->errorMessage());
    }

    // A provider dropped (as the registry does at a logout) while its sale
    // is in flight stays alive until the sale ends, then goes quietly.
    void droppedProviderFinishesQuietly()
    {
        SalesFixture f;
        QVERIFY(f.backend.logIn("u1"));
        // The answer is held back so that the provider can be dropped while the sale is waiting
        // for it.
        f.backend.server.reply("POST", Backend::path("transactions"),
                               Response::json(201, dataOf(storedSale("t1"))).heldUntilReleased());
        int notifications = 0;
        f.provider->addListener([&notifications] { ++notifications; });
        auto sale = f.provider->recordSale(screenSale(3, 30, 7.5), workedExampleLines());
        // The request has reached the server, so the sale is truly under way; so far only the
        // start of loading has been notified.
        QVERIFY(f.backend.server.waitForRequests(1));
        QCOMPARE(notifications, 1);

        // A QPointer doesn't keep the object alive, so it shows whether the running sale does.
        QPointer<SalesProvider> watch = f.provider.get();
        f.provider->dispose();
        // Gives up the fixture's share. From here f.provider must not be used, and only the sale
        // in flight holds the object.
        f.provider.reset();
        QVERIFY(watch);
        f.backend.server.releaseAll();
        const auto outcome = await(std::move(sale));
        QVERIFY2(outcome.finished && !outcome.error, qPrintable(outcome.errorText()));
        QCOMPARE(outcome.value->transactionId, QString("t1"));
        // Still one: emptying the cart and the end of loading come after dispose(), so listeners
        // no longer hear of them.
        QCOMPARE(notifications, 1);
        // Polled, since the object may go only when the event loop runs again after the sale has
        // ended.
        QTRY_VERIFY(watch.isNull());
    }

    void getAllTransactions_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("ids");
        // An empty text means the load must succeed.
        QTest::addColumn<QString>("error");
        const QString invalid = "Exception: Failed to load transactions: Invalid response format";
        QTest::newRow("empty") << 200 << dataOf("[]") << QStringList() << "";
        QTest::newRow("in order") << 200 << dataOf("[" + storedSale("b") + "," + storedSale("a") + "]")
                                  << QStringList{"b", "a"} << "";
        // A list is accepted only under "data", even if its sales are readable.
        QTest::newRow("bare array") << 200 << QByteArray("[" + storedSale("a") + "]") << QStringList() << invalid;
        QTest::newRow("no data key") << 200 << QByteArray(R"({"sales":[]})") << QStringList() << invalid;
        // Here a 401 counts as an invalid response, whereas recording a sale and fetching one by
        // id report it as a TypeError.
        QTest::newRow("401") << 401 << QByteArray() << QStringList() << invalid;
        // The first sale is complete and the second has only an id; the load fails as a whole
        // rather than giving a shortened list.
        QTest::newRow("one bad sale fails all")
            << 200 << dataOf("[" + storedSale("a") + R"(,{"_id":"b"}])") << QStringList() << "TypeError: ";
        QTest::newRow("server error") << 503 << QByteArray(R"({"error":"maintenance"})") << QStringList()
                                      << "Exception: maintenance";
    }
    void getAllTransactions()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, ids);
        QFETCH(QString, error);
        SalesFixture f;
        // Asks the repository directly and without a login, since loading the list needs no user
        // id.
        f.backend.reply("GET", "transactions", status, answer);
        LogCapture log;
        const auto outcome = await(f.repository->getAllTransactions());
        QVERIFY(outcome.finished);
        QVERIFY2(startsAs(outcome.errorText(), error), qPrintable(outcome.errorText()));
        // Holds in both directions: an unexpected error fails the test, and so does an expected
        // one that doesn't come.
        QCOMPARE(outcome.error != nullptr, !error.isEmpty());
        if (!outcome.error)
            QCOMPARE(saleIdsOf(*outcome.value), ids);
        else
            QVERIFY(log.lines().contains("Error fetching all transactions: " + outcome.errorText()));
        // The whole list is asked for, with no filter or paging in the query.
        QVERIFY(f.backend.server.requests().first().rawQuery.isEmpty());
    }

    // The history: a failed load keeps the old list and records the error;
    // the next success clears it.
    void fetchTransactionsKeepsOldListOnFailure()
    {
        SalesFixture f;
        f.backend.reply("GET", "transactions", 200, dataOf("[" + storedSale("a") + "," + storedSale("b", 10) + "]"));
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QCOMPARE(saleIdsOf(f.provider->transactions()), (QStringList{"a", "b"}));
        // The same model object is kept through all three loads below, so it has to follow the
        // provider's list by itself.
        TransactionListModel *model = f.provider->transactionsModel();
        QCOMPARE(model->rowCount(), 2);
        // 22.5 for sale a plus 10 for sale b.
        QCOMPARE(model->totalAmountSum(), 32.5);
        QCOMPARE(model->data(model->index(0), TransactionListModel::FormattedTotalAmountRole).toString(), QString("$22.50"));
        // The stored 10:20:30 is shown as 10:20, with the seconds cut and no shift to another time
        // zone.
        QCOMPARE(model->data(model->index(0), TransactionListModel::DateTimeTextRole).toString(), QString("2025-06-30 10:20"));

        f.backend.reply("GET", "transactions", 500, R"({"message":"boom"})");
        NotificationLog notifications(*f.provider);
        LogCapture log;
        const auto failed = await(f.provider->fetchTransactions());
        // The call itself succeeds even though the load failed, so callers have to look at the
        // error message to notice.
        QVERIFY(!failed.error);
        QCOMPARE(notifications.entries.size(), 2);
        QCOMPARE(f.provider->errorMessageText(), QString("Failed to fetch transactions: Exception: boom"));
        QVERIFY(log.lines().contains("Error in SalesProvider.fetchTransactions: Exception: boom"));
        QCOMPARE(saleIdsOf(f.provider->transactions()), (QStringList{"a", "b"}));
        QCOMPARE(model->rowCount(), 2);

        // An empty list is a proper answer, not a failure, so it replaces the old rows.
        f.backend.reply("GET", "transactions", 200, dataOf("[]"));
        QVERIFY(!await(f.provider->fetchTransactions()).error);
        QVERIFY(!f.provider->errorMessage());
        QCOMPARE(model->rowCount(), 0);
    }

    // One sale by id: every failure is none, and never an error message.
    void getTransactionById_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        // An empty text means the sale must be found; otherwise it is the log line to expect,
        // which is the only trace of the failure.
        QTest::addColumn<QString>("logLine");
        QTest::newRow("found") << 200 << dataOf(storedSale("t5")) << "";
        QTest::newRow("unknown id") << 404 << QByteArray(R"({"message":"Transaction not found"})")
                                    << "Error fetching transaction by ID t5: Exception: Transaction not found";
        QTest::newRow("no data") << 200 << QByteArray("{}")
                                 << "Error fetching transaction by ID t5: Exception: Failed to load getTransactionById: Invalid response format";
        QTest::newRow("401") << 401 << QByteArray() << "Error fetching transaction by ID t5: TypeError: ";
        QTest::newRow("unreadable sale") << 200 << dataOf(R"({"_id":"t5"})") << "Error fetching transaction by ID t5: TypeError: ";
    }
    void getTransactionById()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, logLine);
        SalesFixture f;
        f.backend.reply("GET", "transactions/t5", status, answer);
        NotificationLog notifications(*f.provider);
        LogCapture log;
        const auto outcome = await(f.provider->getTransactionById("t5"));
        QVERIFY(outcome.finished && !outcome.error);
        // There are two layers: the call always yields a value, and that value is an optional
        // holding the sale or nothing.
        QCOMPARE(outcome.value->has_value(), logLine.isEmpty());
        if (logLine.isEmpty())
            QCOMPARE((*outcome.value)->id().value_or("-"), QString("t5"));
        else
            QCOMPARE(log.matching(logLine).size(), 1);
        // Loading starts and ends once, whether or not the sale was found.
        QCOMPARE(notifications.entries.size(), 2);
        QVERIFY(!f.provider->errorMessage());
        QVERIFY(!f.provider->isLoading());
    }
};

// A core application is enough here, because nothing is drawn and only the event loop is needed.
QTEST_GUILESS_MAIN(TestSales)
#include "tst_sales.moc"
