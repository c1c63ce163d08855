// The new-sale screen's logic with the app's real state objects, talking to a
// scripted back end over 127.0.0.1.

#include "coro_test.h"
#include "log_capture.h"
#include "scripted_http_server.h"
#include "session_fixture.h"
#include "tst_sales_support.h"

#include "core/json.h"
#include "core/money.h"
#include "core/transient_messages.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "storage/sale_journal.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QAbstractItemModelTester>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kelmora;
using namespace kelmora::test;

namespace {

using Look = TransientMessages::Look;

// Prices are in dollars as a double, as in the back end's JSON, while the screen state reckons in
// whole cents. The same object serves for listing answers and, through product(), for products put
// straight into the cart.
Json productJson(const QString &id, const QString &name, double price, qint64 stock)
{
    return Json{{"_id", id.toStdString()}, {"name", name.toStdString()}, {"price", price},
                {"stock", stock}, {"organizationId", "org-1"}};
}

// Wraps a value in the "data" envelope that both the product listings and the stored sale are
// answered in.
QByteArray dataOf(const Json &value)
{
    return json::dumpUtf8(Json{{"data", value}});
}

// Gives a product that is in no loaded listing, so a test can fill the cart without any request to
// the server.
Product product(const QString &id, const QString &name, double price, qint64 stock)
{
    return Product::fromJson(productJson(id, name, price, stock));
}

// The sale as a back end stores it.
QByteArray storedSale(const QString &id)
{
    // Only the id varies. The amounts are those of the worked example (25.50 less 3.00 is 22.50,
    // and 30.00 tendered gives 7.50 back), even in tests that sell something else, so those can
    // rely on the id alone.
    Json sale{{"_id", id.toStdString()}, {"organizationId", "org-1"}, {"userId", "user-1"},
              {"customerId", nullptr}, {"transactionDate", "2026-01-05T10:00:00.000"},
              {"totalAmount", 22.5}, {"paymentMethod", "Cash"}, {"discount", 3.0},
              {"amountTendered", 30.0}, {"changeAmount", 7.5}, {"items", Json::array()}};
    return dataOf(sale);
}

using Fixture = SalesScreenFixture;

} // namespace

// A sale runs in steps: fill the cart, set the discount and the tender, then start it. Starting
// raises confirmationRequested and waits for answerConfirmation(); only a Yes leads to the POST of
// the sale, and a recorded sale is followed by one stock PUT per cart line. The tests stop this
// run at different points, by a refusal, an answer, a server failure or the deletion of the
// screen, and check what was shown, what was sent and what is left in the cart.
class TestSalesScreenState : public QObject
{
    Q_OBJECT

private slots:
    void amounts_data()
    {
        // The discount and the tender are given as typed text, the expected results in whole
        // cents.
        QTest::addColumn<QList<double>>("prices");      // one unit each
        QTest::addColumn<QString>("discount");
        QTest::addColumn<QString>("tendered");
        QTest::addColumn<qint64>("subtotal");
        QTest::addColumn<qint64>("discountInForce");
        QTest::addColumn<qint64>("totalDue");
        QTest::addColumn<qint64>("change");

        const QList<double> worked{10.00, 10.00, 5.50};
        // 10.00 + 10.00 + 5.50 is 2550 cents; less 300 leaves 2250 due, and 3000 tendered gives
        // 750 change.
        QTest::newRow("worked example, 30 tendered") << worked << "3" << "30" << 2550ll << 300ll << 2250ll << 750ll;
        // A tender of 20.00 is 250 cents short. The change stays at 0 and does not go negative;
        // refusing such a sale is left to processSale().
        QTest::newRow("worked example, 20 tendered") << worked << "3" << "20" << 2550ll << 300ll << 2250ll << 0ll;
        QTest::newRow("exact tender") << worked << "3" << "22.50" << 2550ll << 300ll << 2250ll << 0ll;
        // As doubles, 0.10 + 0.20 comes out slightly above 0.30, so an exact tender would look too
        // small. In cents it is 10 + 20 = 30, and the tender fits.
        QTest::newRow("0.10 + 0.20, 0.30 tendered") << QList<double>{0.10, 0.20} << "" << "0.30" << 30ll << 0ll
                                                    << 30ll << 0ll;
        // The discount in force is held to the subtotal, 5000 instead of 8000, so the total due
        // stops at 0.
        QTest::newRow("discount above subtotal") << QList<double>{50.0} << "80" << "" << 5000ll << 5000ll << 0ll << 0ll;
        // A negative discount counts as 0; taken as typed it would raise the total from 5000 to
        // 5500.
        QTest::newRow("negative discount") << QList<double>{50.0} << "-5" << "" << 5000ll << 0ll << 5000ll << 0ll;
        QTest::newRow("discount not a number") << QList<double>{50.0} << "abc" << "" << 5000ll << 0ll << 5000ll << 0ll;
        // Spaces around a number, a plus sign and an exponent are accepted: 2.5 takes 250 off
        // 5000, leaving 4750, and 100.00 tendered gives 10000 - 4750 = 5250 change.
        QTest::newRow("spaces, sign and exponent") << QList<double>{50.0} << " +2.5e0 " << " 1e2 " << 5000ll << 250ll
                                                   << 4750ll << 5250ll;
        QTest::newRow("infinity and nan read as 0") << QList<double>{50.0} << "inf" << "nan" << 5000ll << 0ll << 5000ll
                                                    << 0ll;
        // The whole text is rejected and counts as 0. Reading it as 1000, or only up to the comma
        // as 1, would give a discount here.
        QTest::newRow("group separators are not numbers") << QList<double>{50.0} << "1,000" << "" << 5000ll << 0ll
                                                          << 5000ll << 0ll;
        // 1e300 dollars is far beyond what a qint64 can hold in cents, so the tender is limited to
        // kLimitCents before the 5000 due is subtracted.
        QTest::newRow("huge tender saturates") << QList<double>{50.0} << "" << "1e300" << 5000ll << 0ll << 5000ll
                                               << money::kLimitCents - 5000;
        QTest::newRow("empty cart") << QList<double>{} << "" << "" << 0ll << 0ll << 0ll << 0ll;
    }

    void amounts()
    {
        QFETCH(QList<double>, prices);
        QFETCH(QString, discount);
        QFETCH(QString, tendered);
        SalesScreenState state;
        for (int i = 0; i < prices.size(); ++i) {
            // Equal prices in a row are one line of several units.
            const QString id = QStringLiteral("p%1").arg(prices[i]);
            // The price is part of the id, so 10.00 twice gives the same product and one line of
            // two units. A stock of 100 keeps the stock check out of these cases.
            state._addProductToCart(product(id, id, prices[i], 100));
        }
        state.setDiscountInput(discount);
        state.setAmountTenderedInput(tendered);
        QFETCH(qint64, subtotal);
        QFETCH(qint64, discountInForce);
        QFETCH(qint64, totalDue);
        QFETCH(qint64, change);
        QCOMPARE(state._subtotalAmount(), subtotal);
        QCOMPARE(state._discount(), discountInForce);
        QCOMPARE(state._totalAmountDue(), totalDue);
        QCOMPARE(state._changeAmount(), change);
        // The field keeps its text as typed.
        QCOMPARE(state.discountInput(), discount);
        // The text shows the discount in force, not the one typed: with 80 typed on a subtotal of
        // 50.00 it reads "-$50.00".
        QCOMPARE(state.discountText(), "-" + money::dollars(money::fromCents(state._discount())));
    }

    void discountFollowsTheSubtotal()
    {
        SalesScreenState state;
        state._addProductToCart(product("a", "A", 40.0, 5));
        state._addProductToCart(product("b", "B", 60.0, 5));
        // The subtotal is 40.00 + 60.00, so the 80 typed here applies in full.
        state.setDiscountInput("80");
        QCOMPARE(state._discount(), 8000);
        const int keyOfB = state.cart()->lines().back().key;
        // Without B the subtotal is 40.00, and the discount in force shrinks to 4000 with it. The
        // typed 80 is kept.
        state._removeCartItem(keyOfB);
        QCOMPARE(state._discount(), 4000);
        QCOMPARE(state._totalAmountDue(), 0);
        QCOMPARE(state.totalAmountDueText(), "$0.00");
        QCOMPARE(state.discountInput(), "80");
        state._addProductToCart(product("b", "B", 60.0, 5));
        // Because the typed text was kept, the full discount returns once the subtotal allows it:
        // 10000 - 8000 = 2000 due. Had the field been overwritten with 40, it would stay at 4000.
        QCOMPARE(state._discount(), 8000);
        QCOMPARE(state._totalAmountDue(), 2000);
    }

    void cartLinesAndStock()
    {
        Fixture f;
        const Product tea = product("p1", "Tea", 2.5, 3);
        // Four additions against a stock of 3: the first makes the line, the next two raise its
        // quantity, and the fourth is refused with a single message.
        for (int i = 0; i < 4; ++i)
            f.state->_addProductToCart(tea);
        QCOMPARE(f.state->cart()->count(), 1);
        QCOMPARE(f.state->_cartItems().first().quantity(), 3);
        QCOMPARE(f.messages(), QStringList{"Not enough stock for Tea!"});
        QCOMPARE(f.lastLook(), Look::Failure);

        // The key names the line itself and not its position, so it can still be used, and must do
        // no harm, after the line is gone.
        const int key = f.state->cart()->lines().front().key;
        // Setting a quantity above the stock is refused and the old one stays. This message also
        // gives the number available, unlike the one for adding.
        f.state->_updateCartItemQuantity(key, 4);
        QCOMPARE(f.messages().last(), "Not enough stock for Tea! Available: 3");
        QCOMPARE(f.state->_cartItems().first().quantity(), 3);
        f.state->_updateCartItemQuantity(key, 2);
        QCOMPARE(f.state->_cartItems().first().quantity(), 2);

        // A product with no stock has a message of its own and never becomes a line.
        f.state->_addProductToCart(product("p0", "Milk", 1.0, 0));
        QCOMPARE(f.messages().last(), "Milk is out of stock!");
        QCOMPARE(f.state->cart()->count(), 1);

        // The line keeps its place; minus on quantity 1 removes it.
        f.state->_addProductToCart(product("p2", "Sugar", 1.0, 9));
        f.state->_updateCartItemQuantity(key, 1);
        // Sugar was added after Tea, so it becomes the first line once Tea goes at quantity 0.
        f.state->_updateCartItemQuantity(key, 0);
        QCOMPARE(f.state->cart()->count(), 1);
        QCOMPARE(f.state->_cartItems().first().productId(), "p2");
        // A line that is gone is left alone.
        f.state->_updateCartItemQuantity(key, 2);
        f.state->_removeCartItem(key);
        QCOMPARE(f.state->cart()->count(), 1);
        QCOMPARE(f.state->_cartItems().first().priceAtSale(), 1.0);
    }

    void customerAndClearing()
    {
        Fixture f;
        f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        f.state->_selectCustomer(Customer("c1", "", "Ann", std::nullopt, std::nullopt));
        QCOMPARE(f.state->customerName(), "Ann");
        // The subtitle is empty when the customer has neither detail, shows the e-mail address
        // when that is all there is, and prefers "555" when both are given.
        QCOMPARE(f.state->customerSubtitle(), "");
        f.state->_selectCustomer(Customer("c2", "", "Bob", "bob@x.org", std::nullopt));
        QCOMPARE(f.state->customerSubtitle(), "bob@x.org");
        f.state->_selectCustomer(Customer("c3", "", "Cy", "cy@x.org", "555"));
        QCOMPARE(f.state->customerSubtitle(), "555");
        f.state->_clearSelectedCustomer();
        QVERIFY(!f.state->hasCustomer());
        f.state->setDiscountInput("1");
        f.state->setAmountTenderedInput("5");
        // Clearing the cart also empties the discount and the tender, so neither can carry over
        // into the next sale.
        f.state->_clearCart();
        QVERIFY(f.state->cartIsEmpty());
        QCOMPARE(f.state->discountInput(), "");
        QCOMPARE(f.state->amountTenderedInput(), "");
        // The whole list is compared, which also shows that adding Tea was silent. Each entry in
        // looks belongs to the message at the same index.
        QCOMPARE(f.messages(), (QStringList{"Customer selected: Ann", "Customer selected: Bob",
                                            "Customer selected: Cy", "Customer selection cleared.",
                                            "Cart cleared!"}));
        QCOMPARE(f.looks[0], Look::Success);
        QCOMPARE(f.looks[3], Look::Reset);
        QCOMPARE(f.looks[4], Look::Reset);
    }

    void refusalsSendNothing_data()
    {
        QTest::addColumn<bool>("loggedIn");
        QTest::addColumn<bool>("withLine");
        QTest::addColumn<QString>("tendered");
        QTest::addColumn<QString>("message");
        // Each row breaks just one condition and meets the others, so the message can come from
        // that check alone. The tender of 2.49 is one cent short of the 2.50 due.
        QTest::newRow("empty cart") << true << false << "10" << "Cart is empty. Add products to proceed.";
        QTest::newRow("tender below total") << true << true << "2.49"
                                            << "Amount tendered is less than the total amount due!";
        QTest::newRow("no user id") << false << true << "10" << "User not authenticated. Please log in.";
    }

    void refusalsSendNothing()
    {
        QFETCH(bool, loggedIn);
        QFETCH(bool, withLine);
        Fixture f(loggedIn);
        if (withLine)
            f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        QFETCH(QString, tendered);
        QFETCH(QString, message);
        f.state->setAmountTenderedInput(tendered);
        // The refusal has to come before the question, so the spy must stay at 0 as well as the
        // request count.
        QSignalSpy asked(f.state.data(), &SalesScreenState::confirmationRequested);
        await(f.state->processSale());
        QCOMPARE(asked.count(), 0);
        QCOMPARE(f.messages(), QStringList{message});
        QCOMPARE(f.lastLook(), Look::Failure);
        QCOMPARE(f.server.requestCount(), 0);
    }

    void unansweredConfirmationSendsNothing_data()
    {
        QTest::addColumn<SalesScreenState::Answer>("answer");
        // Saying no and dismissing the question have to end alike: nothing sent, nothing shown,
        // and the cart and tender kept.
        QTest::newRow("cancel") << SalesScreenState::Answer::No;
        QTest::newRow("dismissed") << SalesScreenState::Answer::Dismissed;
    }

    void unansweredConfirmationSendsNothing()
    {
        Fixture f;
        f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        f.state->setAmountTenderedInput("2.5");
        QSignalSpy asked(f.state.data(), &SalesScreenState::confirmationRequested);
        // Started without awaiting, because the sale stays open until it is answered and no
        // handler is connected here. The question has been asked by the time the call returns.
        f.state->_processSale();
        QCOMPARE(asked.count(), 1);
        QVERIFY(f.state->isProcessing());
        // A second press while the question is open does not ask again.
        f.state->_processSale();
        QCOMPARE(asked.count(), 1);
        QFETCH(SalesScreenState::Answer, answer);
        f.state->answerConfirmation(answer);
        QVERIFY(!f.state->isProcessing());
        // Gives a request sent by mistake time to arrive; checking at once could miss it.
        QTest::qWait(50);
        QCOMPARE(f.server.requestCount(), 0);
        QCOMPARE(f.state->cart()->count(), 1);
        QCOMPARE(f.state->amountTenderedInput(), "2.5");
        QCOMPARE(f.messages(), QStringList{});
    }

    void recordedSale()
    {
        Fixture f;
        // The numbers passed to _addProductToCart() below are positions in this loaded listing: 0
        // is Pen, 1 is Ink. The requests made by loading are then taken off the record, so later
        // waits count only those of the sale.
        f.loadProducts(Json::array({productJson("p1", "Pen", 10.0, 7), productJson("p2", "Ink", 5.5, 4)}));
        f.server.takeRequests();
        f.state->_addProductToCart(0);
        f.state->_addProductToCart(0);
        f.state->_addProductToCart(1);
        f.state->_selectCustomer(Customer("c1", "", "Ann", std::nullopt, std::nullopt));
        f.state->setDiscountInput("3");
        f.state->setAmountTenderedInput("30");
        // Choosing the customer has shown a message already; dropping it lets the list be compared
        // exactly after the sale.
        f.clearShown();

        f.server.reply("POST", "/api/v1/transactions", Response::json(201, storedSale("sale-42")));
        f.server.setDefault("PUT", "/api/v1/products/p1/stock", Response::json(200, "{}"));
        f.server.setDefault("PUT", "/api/v1/products/p2/stock", Response::json(200, "{}"));
        QSignalSpy invoice(f.state.data(), &SalesScreenState::invoiceRequested);
        LogCapture log;
        // The answer is given from within the signal, since the awaited processSale() does not
        // finish without one. With the screen state as context object, the connection ends when
        // the state is deleted.
        QObject::connect(f.state.data(), &SalesScreenState::confirmationRequested, f.state.data(), [&] {
            const QVariantMap figures = f.state->confirmationFigures();
            QCOMPARE(figures.value("subtotal").toString(), "$25.50");
            // Here the discount is shown without the minus sign that discountText() puts before
            // it.
            QCOMPARE(figures.value("discount").toString(), "$3.00");
            QCOMPARE(figures.value("totalDue").toString(), "$22.50");
            QCOMPARE(figures.value("change").toString(), "$7.50");
            QCOMPARE(figures.value("customerName").toString(), "Ann");
            f.state->answerConfirmation(SalesScreenState::Answer::Yes);
        });
        await(f.state->processSale());

        const auto posts = f.requestsTo("POST", "/api/v1/transactions");
        QCOMPARE(posts.size(), 1);
        const Json body = json::parse(posts.first().body);
        QCOMPARE(json::dump(body["customerId"]), json::dump(Json("c1")));
        // Amounts go out in dollars, not in the cents used for reckoning: 22.5 for 2250.
        QCOMPARE(json::dump(body["totalAmount"]), json::dump(Json(22.5)));
        QCOMPARE(json::dump(body["discount"]), json::dump(Json(3.0)));
        QCOMPARE(json::dump(body["amountTendered"]), json::dump(Json(30.0)));
        QCOMPARE(json::dump(body["changeAmount"]), json::dump(Json(7.5)));
        QCOMPARE(json::dump(body["paymentMethod"]), json::dump(Json("Cash")));
        // Three units were added but two lines are sent, as the two Pens share one with quantity
        // 2.
        QCOMPARE(int(body["cartItems"].size()), 2);
        QCOMPARE(json::dump(body["cartItems"][0]["productId"]), json::dump(Json("p1")));
        QCOMPARE(json::dump(body["cartItems"][0]["quantity"]), json::dump(Json(2)));
        QCOMPARE(json::dump(body["cartItems"][1]["priceAtSale"]), json::dump(Json(5.5)));

        // One stock update per line: the loaded stock minus the quantity.
        QVERIFY(f.server.waitForRequests(3));
        QCOMPARE(f.requestsTo("PUT", "/api/v1/products/p1/stock").size(), 1);
        // The update sends the new stock itself, not the amount sold: 7 - 2 = 5 for Pen and 4 - 1
        // = 3 for Ink.
        QCOMPARE(json::dump(json::parse(f.requestsTo("PUT", "/api/v1/products/p1/stock").first().body)), json::dump(Json({{"stock", 5}})));
        QCOMPARE(json::dump(json::parse(f.requestsTo("PUT", "/api/v1/products/p2/stock").first().body)), json::dump(Json({{"stock", 3}})));

        QCOMPARE(f.messages(), (QStringList{"Sale completed successfully!", "Cart cleared!"}));
        QCOMPARE(f.looks[0], Look::Success);
        QCOMPARE(f.looks[1], Look::Reset);
        QCOMPARE(invoice.count(), 1);
        // The invoice is asked for with the id from the back end's answer; the request body gave
        // it no such id.
        QCOMPARE(invoice.first().first().toString(), "sale-42");
        QVERIFY(f.state->cartIsEmpty());
        QVERIFY(!f.state->hasCustomer());
        QCOMPARE(f.state->discountInput(), "");
        QCOMPARE(f.state->amountTenderedInput(), "");
        QVERIFY(!f.state->isProcessing());
        QVERIFY(log.contains("Sale processed successfully. Transaction ID: {success: true, transactionId: sale-42"));
        // Once the answers are in, the loaded list holds the new stock.
        QTRY_COMPARE(f.products->getProductById("p1")->stock(), 5);
    }

    void failedRecordingKeepsEverything()
    {
        Fixture f;
        f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        f.state->_selectCustomer(Customer("c1", "", "Ann", std::nullopt, std::nullopt));
        f.state->setDiscountInput("0.5");
        f.state->setAmountTenderedInput("5");
        f.clearShown();
        // The message in the answer passes through to the user, after two prefixes that say which
        // step failed.
        f.server.reply("POST", "/api/v1/transactions", Response::json(500, R"({"message":"Database is down"})"));
        QSignalSpy invoice(f.state.data(), &SalesScreenState::invoiceRequested);
        QObject::connect(f.state.data(), &SalesScreenState::confirmationRequested, f.state.data(),
                         [&] { f.state->answerConfirmation(SalesScreenState::Answer::Yes); });
        LogCapture log;
        await(f.state->processSale());
        QCOMPARE(f.messages(),
                 QStringList{"Failed to process sale: Failed to record sale: Exception: Database is down"});
        QCOMPARE(f.lastLook(), Look::Failure);
        QVERIFY(log.contains("Error in _processSale: Exception: Database is down"));
        // Cart, customer, discount and tender all stay, so the user can try again without entering
        // anything anew. No stock may change for a sale that was not recorded.
        QCOMPARE(f.state->cart()->count(), 1);
        QCOMPARE(f.state->customerName(), "Ann");
        QCOMPARE(f.state->discountInput(), "0.5");
        QCOMPARE(f.state->amountTenderedInput(), "5");
        QCOMPARE(invoice.count(), 0);
        QCOMPARE(f.requestsTo("PUT", "/api/v1/products/p1/stock").size(), 0);
        QVERIFY(!f.state->isProcessing());
    }

    // The back end never answers: the journal keeps the sale, the cart is
    // emptied (so the sale cannot go out twice from here), the user is told,
    // and neither an invoice nor a stock update follows.
    void unansweredSaleWaitsInTheJournal()
    {
        Fixture f;
        QTemporaryDir dir;
        // A single delay of 10 ms allows one retry, so the sale is posted twice in all. The delays
        // are set on the class and not on one provider, which is why they are set again once the
        // sale is over.
        WaitingSalesProvider::setRetryDelaysMs({10});
        auto waiting = StateObject::create<WaitingSalesProvider>(
            f.session.auth.get(), f.base, std::make_shared<SaleJournal>(dir.filePath("journal.sqlite")));
        f.sales = StateObject::create<SalesProvider>(f.session.auth.get(),
                                                     std::make_shared<TransactionRepository>(f.api), waiting.get());
        // The fixture's screen state already has a sales provider; it must be given this one,
        // which knows the journal.
        f.state->setSalesProvider(f.sales.get());
        f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        f.state->setAmountTenderedInput("5");
        f.clearShown();
        // A standing answer rather than a single one, because the retry has to meet the same 502.
        f.server.setDefault("POST", "/api/v1/transactions", Response::json(502, "{}"));
        QSignalSpy invoice(f.state.data(), &SalesScreenState::invoiceRequested);
        QObject::connect(f.state.data(), &SalesScreenState::confirmationRequested, f.state.data(),
                         [&] { f.state->answerConfirmation(SalesScreenState::Answer::Yes); });
        await(f.state->processSale());
        WaitingSalesProvider::setRetryDelaysMs({500, 1000, 2000});

        QCOMPARE(f.messages(), QStringList({SalesScreenState::kSaleWaitingMessage, "Cart cleared!"}));
        QVERIFY(f.state->cartIsEmpty());
        QCOMPARE(invoice.count(), 0);
        QCOMPARE(f.requestsTo("PUT", "/api/v1/products/p1/stock").size(), 0);
        QCOMPARE(f.requestsTo("POST", "/api/v1/transactions").size(), 2);
        // Two attempts were made, but they are one sale and leave one entry waiting.
        QCOMPARE(waiting->waitingCount(), 1);
        QVERIFY(!f.state->isProcessing());
        // Pressing again finds an empty cart.
        await(f.state->processSale());
        QCOMPARE(f.requestsTo("POST", "/api/v1/transactions").size(), 2);
    }

    void closingWhileTheQuestionIsOpen()
    {
        Fixture f;
        f.state->_addProductToCart(product("p1", "Tea", 2.5, 3));
        f.state->setAmountTenderedInput("5");
        f.state->_processSale();
        QVERIFY(f.state->confirmationPending());
        // The screen goes while its sale is still waiting for an answer. The sale must end there,
        // with nothing sent and nothing shown.
        delete f.state.data();
        QTest::qWait(50);
        QCOMPARE(f.server.requestCount(), 0);
        QCOMPARE(f.messages(), QStringList{});
    }

    // The sale is stored on the back end and the stock must follow it, but
    // the closed screen shows and pushes nothing.
    void closingWhileRecording()
    {
        Fixture f;
        f.loadProducts(Json::array({productJson("p1", "Pen", 10.0, 7)}));
        f.server.takeRequests();
        f.state->_addProductToCart(0);
        f.state->setAmountTenderedInput("10");
        f.clearShown();
        // The held answer keeps the recording under way while the screen is deleted.
        f.server.reply("POST", "/api/v1/transactions",
                       Response::json(201, storedSale("sale-7")).heldUntilReleased());
        f.server.setDefault("PUT", "/api/v1/products/p1/stock", Response::json(200, "{}"));
        QObject::connect(f.state.data(), &SalesScreenState::confirmationRequested, f.state.data(),
                         [&] { f.state->answerConfirmation(SalesScreenState::Answer::Yes); });
        // The spy is made before the deletion and can still be read after it, so an invoice asked
        // for at any point would be counted.
        QSignalSpy invoice(f.state.data(), &SalesScreenState::invoiceRequested);
        f.state->_processSale();
        QVERIFY(f.server.waitForRequests(1));
        // The recording is the sales provider's work, and the provider outlives the screen; this
        // is what lets the sale finish.
        QVERIFY(f.sales->isLoading());
        delete f.state.data();
        // A request that has arrived need not have its answer held yet. Waiting for that makes
        // sure releaseAll() has something to let go.
        QVERIFY(QTest::qWaitFor([&] { return f.server.heldCount() == 1; }));
        f.server.releaseAll();
        // The POST and the one PUT that follows it, with 7 - 1 = 6 as the new stock, although no
        // screen is left to send it.
        QVERIFY(f.server.waitForRequests(2));
        QCOMPARE(json::dump(json::parse(f.requestsTo("PUT", "/api/v1/products/p1/stock").first().body)), json::dump(Json({{"stock", 6}})));
        QTRY_VERIFY(!f.sales->isLoading());
        QCOMPARE(invoice.count(), 0);
        QCOMPARE(f.messages(), QStringList{});
    }

    void searchStartsOneNewListingAfterThePause()
    {
        Fixture f;
        f.loadProducts(Json::array({productJson("p1", "Pen", 10.0, 7)}));
        f.state->_addProductToCart(0);
        f.server.takeRequests();
        f.server.reply("GET", "/api/v1/products",
                       Response::json(200, dataOf(Json::array({productJson("p2", "Ink", 5.5, 4)}))));
        // Five changes come well within the pause, and the text ends on a value it had before.
        // Just one listing may follow, for the last text.
        for (const QString text : {"i", "in", "ink", "inks", "ink"})
            f.state->setSearchInput(text);
        QVERIFY(f.server.waitForRequests(1));
        // Waits out the pause twice over, so a second listing started by an earlier text would
        // have shown up in the count.
        QTest::qWait(2 * SalesScreenState::kSearchDelayMs);
        QCOMPARE(f.server.requestCount(), 1);
        const auto request = f.server.requests().first();
        QCOMPARE(request.queryValue("search"), "ink");
        // A new search starts again from the first page.
        QCOMPARE(request.queryValue("page"), "1");
        QTRY_COMPARE(f.products->products().size(), 1);
        QCOMPARE(f.products->products().first().name(), "Ink");

        // The Pen line left the listing but still shows, still checks its
        // stock and still sells.
        const QModelIndex row = f.state->cart()->index(0);
        QCOMPARE(row.data(SalesCartModel::NameRole).toString(), "Pen");
        const int key = f.state->cart()->lines().front().key;
        f.state->_updateCartItemQuantity(key, 8);
        QCOMPARE(f.messages().last(), "Not enough stock for Pen! Available: 7");
        f.state->_updateCartItemQuantity(key, 2);
        f.state->setAmountTenderedInput("20");
        f.server.reply("POST", "/api/v1/transactions", Response::json(201, storedSale("sale-9")));
        f.server.setDefault("PUT", "/api/v1/products/p1/stock", Response::json(200, "{}"));
        QObject::connect(f.state.data(), &SalesScreenState::confirmationRequested, f.state.data(),
                         [&] { f.state->answerConfirmation(SalesScreenState::Answer::Yes); });
        await(f.state->processSale());
        // Three in all: the search listing, the sale and the stock update. The listing still
        // counts because requests() above only read the record and did not empty it.
        QVERIFY(f.server.waitForRequests(3));
        // Worked out from the stock the line was added with, 7 - 2 = 5, as Pen is no longer in the
        // listing.
        QCOMPARE(json::dump(json::parse(f.requestsTo("PUT", "/api/v1/products/p1/stock").first().body)), json::dump(Json({{"stock", 5}})));
    }
};

// Unlike QTEST_GUILESS_MAIN, this makes a GUI application object when the program is built with
// Qt's GUI module.
QTEST_MAIN(TestSalesScreenState)
#include "tst_sales_screen_state.moc"
