// A sale end to end against a real kelmora-server on loopback (temporary
// SQLite database): from the cashier's "Confirm & Process" to the invoice
// page holding the new sale, for a cart of 10 lines, through the app's own
// objects (the new-sale screen's state, the sales, product and customer
// state objects, the invoice page's state) and its HTTP client.
//
// In the same run, alternating with the app's sales, the floor: the same
// HTTP requests, with the same headers, sent with a plain
// QNetworkAccessManager in the order the app sends them: POST
// transactions (with an idempotency key); then GET transactions/{id}, the
// sale's invoice, and the ten PUT products/{id}/stock with If-Match (not
// waited for). The floor ends, like the app's sale, when the invoice's
// answer has arrived.
//
// A note line gives, beside the figures, the same sale with the invoice page
// itself (InvoicePage.qml) pushed onto a stack in an offscreen window and
// drawn: from the confirmation to the first frame drawn after the page
// holds the sale.
//
// Usage: bench_sale_latency [RUNS]   (default 30, 10 with KELMORA_BENCH_QUICK=1;
// after one warm-up sale each)
// The server is KELMORA_SERVER when set, else the one built beside the bench.
// Prints KELMORA-BENCH lines: sale.http_floor, sale.confirm_to_invoice (one
// sample per run, ms) and sale.confirm_to_invoice_p95 (one sample per
// program run).

#include "bench_support.h"
#include "core/console_log.h"
#include "core/json.h"
#include "models/product.h"
#include "models/transaction.h"
#include "models/transaction_item.h"
#include "platform/http_client.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "providers/waiting_sales_provider.h"
#include "storage/sale_journal.h"
#include "ui/app/registry.h"
#include "ui/screens/invoice/invoice_page_state.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QUuid>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

using namespace kelmora;

namespace {

constexpr int kCartLines = 10;
constexpr int kProducts = 12;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench sale password");

using bench::fail;
using bench::spinUntil;

// Plain HTTP with its own manager; bodies are JSON.
class BareClient
{
public:
    BareClient(QString apiBaseUrl, QByteArray token) : m_base(std::move(apiBaseUrl)), m_token(std::move(token)) {}

    QNetworkReply *send(const QByteArray &verb, const QString &endpoint, const QByteArray &body = {},
                        const QList<std::pair<QByteArray, QByteArray>> &headers = {})
    {
        QNetworkRequest request(QUrl(m_base + QLatin1Char('/') + endpoint));
        if (!body.isEmpty())
            request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        request.setRawHeader("Authorization", "Bearer " + m_token);
        for (const auto &[name, value] : headers)
            request.setRawHeader(name, value);
        if (verb == "GET")
            return m_manager.get(request);
        if (verb == "POST")
            return m_manager.post(request, body);
        if (verb == "PUT")
            return m_manager.put(request, body);
        return m_manager.sendCustomRequest(request, verb, body);
    }

    // Sends and waits for the whole answer; its body.
    QByteArray call(const QByteArray &verb, const QString &endpoint, const QByteArray &body = {})
    {
        QNetworkReply *reply = send(verb, endpoint, body);
        spinUntil([reply] { return reply->isFinished(); }, "a reply");
        const QByteArray answer = reply->readAll();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        if (status < 200 || status >= 300)
            fail(QStringLiteral("%1 %2 answered %3").arg(QString::fromLatin1(verb), endpoint).arg(status));
        return answer;
    }

private:
    QNetworkAccessManager m_manager;
    QString m_base;
    QByteArray m_token;
};

QString dataId(const QByteArray &answer)
{
    return QJsonDocument::fromJson(answer).object().value(QStringLiteral("data")).toObject().value(QStringLiteral("_id")).toString();
}

// A window with a stack of pages, as the app's: the invoice page is pushed
// onto it (without a transition) and drawn offscreen.
class PageHost
{
public:
    PageHost()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                width: 420; height: 800; visible: true
                function showInvoice(id) {
                    return stack.push("qrc:/Kelmora/ui/screens/invoice/InvoicePage.qml", { transactionId: id },
                                      StackView.Immediate)
                }
                function clearPages() { stack.clear(StackView.Immediate) }
                StackView { id: stack; anchors.fill: parent }
            })",
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!m_window)
            fail(component.errorString());
        QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this] { ++m_frames; });
    }

    // The pushed page's state.
    InvoicePageState *showInvoice(const QString &id)
    {
        QVariant page;
        QMetaObject::invokeMethod(m_window.get(), "showInvoice", Q_RETURN_ARG(QVariant, page), Q_ARG(QVariant, id));
        auto *item = page.value<QObject *>();
        auto *state = item ? item->property("invoiceState").value<InvoicePageState *>() : nullptr;
        if (!state)
            fail(QStringLiteral("the invoice page did not open"));
        return state;
    }
    void clear() { QMetaObject::invokeMethod(m_window.get(), "clearPages"); }
    int frames() const { return m_frames; }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    int m_frames = 0;
};

// The app's sale: a new-sale screen state with the cart filled from the first
// loaded products, confirmed; then the invoice page's state for the sale it
// asks to show (or, given a page host, the invoice page itself, pushed and
// drawn). Milliseconds from the confirmation to the loaded invoice (to the
// first frame drawn after it, with a page host).
double appSale(PageHost *host = nullptr)
{
    Registry *registry = Registry::instance();
    SalesScreenState screen;
    screen.setProductProvider(registry->productProvider());
    screen.setCustomerProvider(registry->customerProvider());
    screen.setSalesProvider(registry->salesProvider());
    screen.setAuthProvider(registry->authProvider());
    for (int row = 0; row < kCartLines; ++row)
        screen._addProductToCart(row);
    if (screen._cartItems().size() != kCartLines)
        fail(QStringLiteral("the cart does not hold %1 lines").arg(kCartLines));
    screen.setAmountTenderedInput(QStringLiteral("100000"));

    QElapsedTimer clock;
    double elapsedMs = -1;
    int framesAtLoad = -1;
    std::unique_ptr<InvoicePageState> invoice;
    InvoicePageState *page = nullptr;
    // The dialog's "Confirm & Process", once it is shown.
    QObject::connect(&screen, &SalesScreenState::confirmationRequested, &screen, [&] {
        QTimer::singleShot(0, &screen, [&] {
            clock.start();
            screen.answerConfirmation(SalesScreenState::Answer::Yes);
        });
    });
    // The invoice page pushed for the new sale, as the screen does.
    QObject::connect(&screen, &SalesScreenState::invoiceRequested, &screen, [&](const QString &id) {
        const auto loaded = [&, id] {
            if (framesAtLoad < 0 && !page->isLoading() && page->hasTransaction() && page->transaction()->id() == id) {
                framesAtLoad = host ? host->frames() : 0;
                if (!host)
                    elapsedMs = double(clock.nsecsElapsed()) / 1e6;
            }
        };
        if (host) {
            page = host->showInvoice(id);
        } else {
            invoice = std::make_unique<InvoicePageState>();
            page = invoice.get();
            page->setSalesProvider(registry->salesProvider());
            page->setProductProvider(registry->productProvider());
            page->setCustomerProvider(registry->customerProvider());
            page->setTransactionId(id);
        }
        QObject::connect(page, &InvoicePageState::changed, page, loaded);
        if (!host)
            page->componentComplete();
        loaded();
    });

    auto sale = screen.processSale();
    if (host) {
        // Loaded, then drawn.
        spinUntil([&] { return framesAtLoad >= 0 && host->frames() > framesAtLoad; }, "the invoice page");
        elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    }
    spinUntil([&] { return elapsedMs >= 0 && sale.isReady(); }, "the app's sale");
    // The stock updates run on after the invoice; let them end.
    spinUntil([] { return http::requestsInFlight() == 0; }, "the stock updates");
    if (page && page->hasError())
        fail(page->errorMessageText());
    if (host) {
        // The page is let go here, not in the next sale's time: in the app
        // the invoice is long closed before the next sale is confirmed.
        host->clear();
    }
    return elapsedMs;
}

// The app's sale to the invoice page's state: sale.confirm_to_invoice. A
// function of its own, so that a profiler can take these sales alone
// (valgrind --tool=callgrind --collect-atstart=no --toggle-collect='*saleToInvoiceState*';
// the floor's sales: '*bareSale*').
[[gnu::noinline]] double saleToInvoiceState()
{
    return appSale();
}

// The requests of one sale, bare: the app's requests with the app's
// headers (the sale's idempotency key; each stock update's If-Match with the
// version loaded, which the sale itself has moved on, so that each is
// answered 412 with the product, as the app's are). Milliseconds from
// sending the sale to the invoice's answer.
[[gnu::noinline]] double bareSale(BareClient &client, const QByteArray &saleBody, const QList<Product> &products)
{
    QElapsedTimer clock;
    clock.start();
    QNetworkReply *post =
        client.send("POST", QStringLiteral("transactions"), saleBody,
                    {{"Idempotency-Key", QUuid::createUuid().toString(QUuid::WithoutBraces).toUtf8()}});
    spinUntil([post] { return post->isFinished(); }, "the bare sale");
    const QString id = dataId(post->readAll());
    post->deleteLater();
    if (id.isEmpty())
        fail(QStringLiteral("the bare sale was not recorded"));
    QNetworkReply *invoice = client.send("GET", QStringLiteral("transactions/") + id);
    QList<QNetworkReply *> updates;
    for (const Product &product : products)
        updates << client.send("PUT", QStringLiteral("products/") + *product.id() + QStringLiteral("/stock"),
                               "{\"stock\":" + QByteArray::number(product.stock() - 1) + '}',
                               {{"If-Match", '"' + QByteArray::number(product.version().value_or(0)) + '"'}});
    spinUntil([invoice] { return invoice->isFinished(); }, "the bare invoice");
    const QByteArray answer = invoice->readAll();
    const double elapsedMs = double(clock.nsecsElapsed()) / 1e6;
    invoice->deleteLater();
    if (dataId(answer) != id)
        fail(QStringLiteral("the bare invoice is not the sale's"));
    spinUntil([&] { return std::all_of(updates.cbegin(), updates.cend(), [](QNetworkReply *r) { return r->isFinished(); }); },
              "the bare stock updates");
    qDeleteAll(updates);
    return elapsedMs;
}

// The sale body as the app sends it, for the same cart.
QByteArray saleBodyFor(const QList<Product> &products)
{
    QList<TransactionItem> lines;
    double total = 0;
    for (int i = 0; i < kCartLines; ++i) {
        const Product &product = products.at(i);
        lines << TransactionItem(std::nullopt, QString(), QString(), *product.id(), product, 1, product.price());
        total += product.price();
    }
    const Transaction record(Transaction::Fields{
        .id = std::nullopt,
        .organizationId = QString(),
        .userId = QStringLiteral("user"),
        .customerId = std::nullopt,
        .customer = std::nullopt,
        .transactionDate = DateTime::nowLocal(),
        .totalAmount = total,
        .paymentMethod = QStringLiteral("Cash"),
        .discount = 0,
        .amountTendered = 100000,
        .changeAmount = 100000 - total,
        .items = {},
    });
    Json body = record.toJson();
    Json cartItems = Json::array();
    for (const TransactionItem &line : lines)
        cartItems.push_back(line.toJson());
    body["cartItems"] = std::move(cartItems);
    return json::dump(body).toUtf8();
}

double percentile(QList<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const double rank = p * double(samples.size() - 1);
    const auto low = qsizetype(std::floor(rank));
    const auto high = qsizetype(std::ceil(rank));
    return samples[low] + (samples[high] - samples[low]) * (rank - double(low));
}

} // namespace

int run(int argc, char **argv);

int main(int argc, char **argv)
{
    return bench::runReported("bench_sale_latency", [&] { return run(argc, argv); });
}

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bool quick = qEnvironmentVariable("KELMORA_BENCH_QUICK") == QStringLiteral("1");
    const int runs = argc > 1 ? std::max(1, QString::fromLocal8Bit(argv[1]).toInt()) : (quick ? 10 : 30);
    // The app's console lines are still composed, but not written out.
    console::setSink([](const QString &) {});

    bench::Server server(kUser, kPassword);
    const QString api = server.apiBaseUrl();
    const auto auth = bench::logIn(api, kUser, kPassword);
    const QByteArray token = auth->token().value_or(QString()).toUtf8();

    // Products with plenty of stock: every run sells one of each of ten.
    BareClient bare(api, token);
    for (int i = 0; i < kProducts; ++i) {
        const QString body = QStringLiteral(R"({"name":"Bench Item %1","price":%2,"stock":1000000,"sku":"B-%1",)"
                                            R"("category":"Bench","description":null,"attributes":null,"expiryDate":null})")
                                 .arg(i, 2, 10, QLatin1Char('0'))
                                 .arg(1.25 + i);
        bare.call("POST", QStringLiteral("products"), body.toUtf8());
    }

    // The sale journal, as in the app: a file on disk (not a RAM-backed
    // temporary folder, where a sync costs nothing), written and synced
    // before each sale's first try.
    QTemporaryDir journalDir(QDir::current().filePath(QStringLiteral("sale-journal-XXXXXX")));
    if (!journalDir.isValid())
        fail(QStringLiteral("no folder for the sale journal"));
    auto journal = std::make_shared<SaleJournal>(journalDir.filePath(QString::fromLatin1(SaleJournal::fileName)));
    auto waitingSales = StateObject::create<WaitingSalesProvider>(auth.get(), api, journal);

    Registry *registry = Registry::instance();
    registry->setWaitingSales(waitingSales);
    registry->setUp(auth, api);
    {
        auto products = registry->get<ProductProvider>()->fetchProducts();
        QCoro::waitFor(products);
        auto customers = registry->get<CustomerProvider>()->fetchCustomers();
        QCoro::waitFor(customers);
    }
    const QList<Product> loaded = registry->get<ProductProvider>()->products();
    if (loaded.size() < kCartLines)
        fail(QStringLiteral("only %1 products loaded").arg(loaded.size()));
    const QList<Product> sold = loaded.first(kCartLines);
    const QByteArray saleBody = saleBodyFor(loaded);

    // One of each to warm both clients' connections and the server's caches.
    saleToInvoiceState();
    bareSale(bare, saleBody, sold);

    // The same sale with the invoice page itself pushed and drawn: a note.
    PageHost host;
    appSale(&host);

    QList<double> sales;
    QList<double> floor;
    QList<double> drawn;
    // Each sale follows the same pause, as a till's sales follow one
    // another: a sale sent right after another finds the back end's threads
    // awake and its pages warm (about 0.2 ms less at the back end), a sale
    // after a pause does not.
    for (int i = 0; i < runs; ++i) {
        bench::settle(50);
        sales << saleToInvoiceState();
        bench::settle(50);
        floor << bareSale(bare, saleBody, sold);
        bench::settle(50);
        drawn << appSale(&host);
    }

    // The same comparison without the pauses: each measured sale sent right
    // after another sale, so that both find the back end awake (a note).
    QList<double> warmSales;
    QList<double> warmFloor;
    for (int i = 0; i < runs; ++i) {
        bareSale(bare, saleBody, sold);
        warmSales << saleToInvoiceState();
        saleToInvoiceState();
        warmFloor << bareSale(bare, saleBody, sold);
    }

    // The journal's share: writing one sale's body durably and removing it
    // again, the two syncs each sale costs.
    QList<double> journalWrites;
    const Json journalBody = json::parse(saleBody);
    for (int i = 0; i < runs; ++i) {
        JournalSale entry;
        entry.idempotencyKey = QStringLiteral("bench-%1").arg(i);
        entry.organizationId = QStringLiteral("org");
        entry.userId = kUser;
        entry.body = journalBody;
        entry.confirmedAt = QDateTime::currentDateTimeUtc();
        QElapsedTimer clock;
        clock.start();
        journal->add(entry);
        journal->remove(entry.idempotencyKey);
        journalWrites << double(clock.nsecsElapsed()) / 1e6;
    }
    if (journal->waitingCount() != 0)
        fail(QStringLiteral("sales were left in the journal"));

    printBenchResult("sale.http_floor", "ms", floor, 3);
    printBenchResult("sale.confirm_to_invoice", "ms", sales, 3);
    printBenchResult("sale.confirm_to_invoice_p95", "ms", {percentile(sales, 0.95)}, 3);
    std::fprintf(stderr, "bench_sale_latency: %d sales of %d lines: app median %.2f ms (p95 %.2f), bare HTTP median %.2f ms\n",
                 runs, kCartLines, percentile(sales, 0.5), percentile(sales, 0.95), percentile(floor, 0.5));

    printBenchResult("sale.journal_write", "ms", journalWrites, 3);
    std::printf("note: the journal's write and removal are %.0f%% of the sale's median (%.2f of %.2f ms)\n",
                100.0 * percentile(journalWrites, 0.5) / percentile(sales, 0.5), percentile(journalWrites, 0.5),
                percentile(sales, 0.5));
    std::printf("note: with the invoice page pushed and drawn (offscreen) instead of its state alone: median %.2f ms, "
                "p95 %.2f ms\n",
                percentile(drawn, 0.5), percentile(drawn, 0.95));

    std::printf("note: each sale sent right after another (no pause): app median %.2f ms, bare HTTP median %.2f ms, "
                "ratio %.2f\n",
                percentile(warmSales, 0.5), percentile(warmFloor, 0.5),
                percentile(warmSales, 0.5) / percentile(warmFloor, 0.5));

    registry->tearDown();
    registry->setWaitingSales(nullptr);
    return 0;
}
