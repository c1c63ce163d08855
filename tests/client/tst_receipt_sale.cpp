// Receipts printed around a sale: right after it is recorded (with the
// drawer pulse for cash) and again from the invoice page, against the test
// receipt printer on 127.0.0.1 and a scripted back end. A printer that is
// off never costs the sale.

#include "coro_test.h"
#include "scripted_http_server.h"
#include "session_fixture.h"
#include "test_receipt_printer.h"

#include "core/app_settings.h"
#include "core/json.h"
#include "core/transient_messages.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "ui/screens/invoice/invoice_page_state.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace kelmora;
using namespace kelmora::test;

namespace {

using Look = TransientMessages::Look;

// Wraps a value in the {"data": ...} envelope in which the scripted back end sends its products
// and sales, so callers pass only the inner JSON.
QByteArray dataOf(const Json &value)
{
    return json::dumpUtf8(Json{{"data", value}});
}

// The ids p1 and p2 and the prices given here have to agree with the items in storedSale, or cart
// and receipt would describe different goods.
Json productJson(const QString &id, const QString &name, double price, qint64 stock)
{
    return Json{{"_id", id.toStdString()}, {"name", name.toStdString()}, {"price", price},
                {"stock", stock}, {"organizationId", "org-1"}};
}

// The sale of two pens and one ink pot as the back end stores it.
Json storedSale(const QString &paymentMethod)
{
    // The amounts fit together: 2 x 10.00 + 1 x 5.50 = 25.50, and 30.00 tendered less 25.50 leaves
    // 4.50 change. Only the payment method varies between tests.
    return Json{{"_id", "sale-42"}, {"organizationId", "org-1"}, {"userId", "user-1"},
                {"customerId", nullptr}, {"transactionDate", "2026-12-14T10:00:00.000"},
                {"totalAmount", 25.5}, {"paymentMethod", paymentMethod.toStdString()}, {"discount", 0.0},
                {"amountTendered", 30.0}, {"changeAmount", 4.5},
                {"items", Json::array({Json{{"_id", "i1"}, {"organizationId", "org-1"}, {"productId", "p1"},
                                            {"quantity", 2}, {"priceAtSale", 10.0}},
                                       Json{{"_id", "i2"}, {"organizationId", "org-1"}, {"productId", "p2"},
                                            {"quantity", 1}, {"priceAtSale", 5.5}}})}};
}

// Member order matters: base is built from the running server and session from base, and
// destruction in reverse keeps the server up until the providers and the session are gone.
struct Fixture
{
    ScriptedHttpServer server;
    QString base = server.baseUrl() + "/api/v1";
    SessionFixture session{base};
    std::shared_ptr<ApiService> api;
    std::shared_ptr<ProductProvider> products;
    std::shared_ptr<CustomerProvider> customers;
    std::shared_ptr<SalesProvider> sales;
    QStringList shown;
    QList<Look> looks;
    QMetaObject::Connection shownConnection;

    explicit Fixture(const std::optional<QString> &printerUrl)
    {
        // Comes before any sale, because recording one needs a signed-in user.
        session.restore("test-token");
        api = std::make_shared<ApiService>(session.auth.get(), base);
        products = StateObject::create<ProductProvider>(std::make_shared<ProductRepository>(api));
        customers = StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(api));
        sales = StateObject::create<SalesProvider>(session.auth.get(), std::make_shared<TransactionRepository>(api));
        QString error;
        // The printer is an application-wide setting, not a member: std::nullopt means no receipt
        // printer at all, while a URL nobody listens on stands for one that is switched off.
        AppSettings::setReceiptPrinter(printerUrl ? ReceiptPrinterSetting::parse(*printerUrl, 58, &error)
                                                  : std::nullopt);
        // The messages are a singleton too, so leftovers from an earlier test are dropped before
        // this fixture starts to count.
        TransientMessages::instance()->clear();
        // Each message is noted and then dismissed, so that the next one need not wait for its
        // display time. The dismissal is queued so that it runs after the messageShown emission
        // has returned, not inside it. The lambda captures this and has no context object, so the
        // destructor must disconnect it by hand.
        shownConnection = QObject::connect(TransientMessages::instance(), &TransientMessages::messageShown,
                                           [this](const QString &text, Look look) {
                                               shown << text;
                                               looks << look;
                                               QMetaObject::invokeMethod(
                                                       TransientMessages::instance(),
                                                       [] { TransientMessages::instance()->dismissCurrent(); },
                                                       Qt::QueuedConnection);
                                           });
        server.reply("GET", "/api/v1/products",
                     Response::json(200, dataOf(Json::array({productJson("p1", "Pen", 10.0, 7),
                                                             productJson("p2", "Ink", 5.5, 4)}))));
        // Awaited here because sell() picks products by their index in the loaded list.
        await(products->fetchProducts({.isNewSearchOrFilter = true}));
        // Stock updates for both products get their answers up front; no test here looks at them.
        server.setDefault("PUT", "/api/v1/products/p1/stock", Response::json(200, "{}"));
        server.setDefault("PUT", "/api/v1/products/p2/stock", Response::json(200, "{}"));
    }
    ~Fixture()
    {
        // Runs the event loop while all members still exist, so queued dismissals and late replies
        // don't arrive at a half-destroyed fixture. Only then is the message connection cut.
        QTest::qWait(200);
        QObject::disconnect(shownConnection);
        TransientMessages::instance()->clear();
        AppSettings::setReceiptPrinter(std::nullopt);
    }

    // Rings up and records the sale; the id the screen asked to show.
    QString sell(const QString &paymentMethod = QStringLiteral("Cash"))
    {
        // The screen state ends with this function, while the receipt and its messages may still
        // be on their way; the tests wait for those separately.
        SalesScreenState state;
        state.setProductProvider(products.get());
        state.setCustomerProvider(customers.get());
        state.setSalesProvider(sales.get());
        state.setAuthProvider(session.auth.get());
        // Two of index 0 and one of index 1 give the 25.50 of storedSale, which the 30 tendered
        // below covers.
        state._addProductToCart(0);
        state._addProductToCart(0);
        state._addProductToCart(1);
        state.setAmountTenderedInput("30");
        // The payment method goes only into the back end's answer and is never set on the screen
        // state, so a "Card" row shows that the stored sale decides about the drawer.
        server.reply("POST", "/api/v1/transactions", Response::json(201, dataOf(storedSale(paymentMethod))));
        // Connected before processSale(), which would otherwise wait for an answer that nobody
        // gives.
        QObject::connect(&state, &SalesScreenState::confirmationRequested, &state,
                         [&] { state.answerConfirmation(SalesScreenState::Answer::Yes); });
        QSignalSpy invoice(&state, &SalesScreenState::invoiceRequested);
        await(state.processSale());
        // A sale that asks for no invoice yields an empty string, so the caller's comparison fails
        // instead of first() being called on an empty list.
        return invoice.isEmpty() ? QString() : invoice.first().first().toString();
    }

    // Waits for `count` messages.
    bool waitForMessages(int count)
    {
        // True as soon as at least this many messages have come, false after 15 seconds. Extra
        // messages pass, so tests that must exclude them pause and then compare the whole list.
        return QTest::qWaitFor([&] { return shown.size() >= count; }, 15000);
    }
};

} // namespace

// Each test builds its own server, session and providers; the printer setting and the messages
// outlive a test and are reset by the Fixture destructor.
class TestReceiptSale : public QObject
{
    Q_OBJECT

private slots:
    // The payment method as recorded decides the drawer pulse; it comes
    // before the receipt, and the cut after it.
    void printedAfterSale_data()
    {
        QTest::addColumn<QString>("paymentMethod");
        QTest::addColumn<QStringList>("sequence");
        QTest::newRow("cash") << "Cash" << QStringList{"init", "pulse", "raster", "cut"};
        QTest::newRow("card") << "Card" << QStringList{"init", "raster", "cut"};
    }
    void printedAfterSale()
    {
        QFETCH(QString, paymentMethod);
        QFETCH(QStringList, sequence);
        kelmora::test::TestReceiptPrinter printer;
        Fixture f(printer.url());
        QCOMPARE(f.sell(paymentMethod), "sale-42");
        // sell() returns once the sale is done and doesn't vouch for the print, so the job is
        // awaited on its own.
        QVERIFY(printer.waitForJobs(1));
        const EscPosJob &job = printer.jobs().first();
        // Checked first, so that an unreadable job reports its own error rather than a puzzling
        // sequence mismatch.
        QVERIFY2(job.ok(), qPrintable(job.error));
        QCOMPARE(job.sequence(), sequence);
        QCOMPARE(job.image().width(), 384);
        QVERIFY(f.waitForMessages(2));
        // Leaves time for an unwanted third message or second job. A receipt that prints after a
        // sale is silent, unlike a reprint.
        QTest::qWait(100);
        QCOMPARE(f.shown, QStringList({"Sale completed successfully!", "Cart cleared!"}));
        QCOMPARE(printer.jobs().size(), 1);
    }

    // Off: the sale is recorded and shown as usual, then the message says why
    // there is no receipt.
    void printerSwitchedOff()
    {
        const QString url = kelmora::test::TestReceiptPrinter::switchedOffUrl();
        Fixture f(url);
        QCOMPARE(f.sell(), "sale-42");
        // The server has also seen the product load, so only posts to transactions are counted;
        // exactly one means the failed print did not record the sale again.
        const auto requests = f.server.requests();
        QCOMPARE(std::count_if(requests.cbegin(), requests.cend(),
                               [](const RecordedRequest &r) {
                                   return r.method == "POST" && r.path == "/api/v1/transactions";
                               }),
                 1);
        QVERIFY(f.waitForMessages(3));
        QCOMPARE(f.shown.mid(0, 2), QStringList({"Sale completed successfully!", "Cart cleared!"}));
        // mid(6) drops the first six characters of the URL, which the message leaves out.
        QCOMPARE(f.shown.at(2), "Receipt not printed: the receipt printer at " + url.mid(6)
                                        + " refused the connection; is it switched on?");
        QCOMPARE(f.looks.at(2), Look::Failure);
    }

    // Without a receipt printer nothing is tried and nothing more is said.
    void noReceiptPrinter()
    {
        Fixture f(std::nullopt);
        QCOMPARE(f.sell(), "sale-42");
        QVERIFY(f.waitForMessages(2));
        QTest::qWait(300);
        QCOMPARE(f.shown, QStringList({"Sale completed successfully!", "Cart cleared!"}));
    }

    // The invoice page's reprint: no drawer pulse; a failed one leaves the
    // action in place for another try.
    void reprintFromInvoice()
    {
        kelmora::test::TestReceiptPrinter printer;
        Fixture f(printer.url());
        // The stored sale is a cash one on purpose: right after a sale it would pulse the drawer,
        // on a reprint it must not.
        f.server.setDefault("GET", "/api/v1/transactions/sale-42", Response::json(200, dataOf(storedSale("Cash"))));
        InvoicePageState page;
        page.setSalesProvider(f.sales.get());
        page.setProductProvider(f.products.get());
        page.setCustomerProvider(f.customers.get());
        page.setTransactionId("sale-42");
        // Until the sale has been fetched there is nothing to print.
        QVERIFY(!page.canPrintReceipt());
        await(page._fetchTransactionDetails());
        QVERIFY(page.canPrintReceipt());

        QCOMPARE(await(page.reprintReceipt()).value, true);
        QVERIFY(printer.waitForJobs(1));
        QCOMPARE(printer.jobs().first().sequence(), QStringList({"init", "raster", "cut"}));
        QVERIFY(f.waitForMessages(1));
        QCOMPARE(f.shown.last(), "Receipt sent to the printer.");

        QString error;
        // Changed while the page is open: the next reprint has to use the new address, so the page
        // must not hold on to the old one.
        AppSettings::setReceiptPrinter(
                ReceiptPrinterSetting::parse(kelmora::test::TestReceiptPrinter::switchedOffUrl(), 58, &error));
        QCOMPARE(await(page.reprintReceipt()).value, false);
        // The count is cumulative: the first message is the one from the successful reprint.
        QVERIFY(f.waitForMessages(2));
        QVERIFY2(f.shown.last().startsWith("Receipt not printed: "), qPrintable(f.shown.last()));
        QVERIFY(page.canPrintReceipt());
        QVERIFY(!page.receiptPrinting());
    }
};

// Unlike QTEST_GUILESS_MAIN, this provides a GUI application when Qt GUI is in use; the receipts
// checked here are images.
QTEST_MAIN(TestReceiptSale)
#include "tst_receipt_sale.moc"
