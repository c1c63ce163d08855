// Resident memory of the app's real state after a day's use: logged in,
// 50,000 products paged into the catalogue and 1,000 sales in the history.
//
//   bench_app_memory           starts kelmora-server (KELMORA_SERVER) on a
//                              temporary SQLite database, loads the products
//                              and sales through its HTTP API, then runs
//                              itself with --measure KELMORA_BENCH_RUNS times
//                              and prints memory.app_loaded (MB).
//   bench_app_memory --measure URL PASSWORD
//                              the app: logs in as "bench", shows the app
//                              window, opens the product list and loads
//                              page after page until the catalogue is
//                              complete (scrolling the list to its end), goes
//                              back, opens the sales history, loads all its
//                              pages of sales, lets a few frames go by, and prints
//                              its VmRSS.
//
// The platform is the caller's QT_QPA_PLATFORM (offscreen when unset).

#include "bench_support.h"
#include "core/json.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "providers/transaction_list_model.h"
#include "ui/app/application.h"
#include "ui/app/registry.h"
#include "ui/screens/home/main_screens.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <deque>
#include <functional>

// Brings the Kelmora QML module's plugin class into this program by name. This is Qt's macro for
// statically linked QML plugins, which the linker may drop when no code refers to them; the QML
// import would then fail at run time.
Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

using namespace kelmora;

namespace {

// Both modes run from the same program, so the counts the driver loads are the counts the measured
// run checks. Changing one here changes the data and the check together.
constexpr int productCount = 50000;
constexpr int saleCount = 1000;
constexpr int linesPerSale = 3;
const QString userName = QStringLiteral("bench");

using bench::fail;
using bench::settle;
using bench::spinUntil;

// ---- the measured app ----

int runMeasure(int argc, char **argv, const QString &apiBaseUrl, const QString &password)
{
    // Locals are destroyed in reverse order, so the navigator goes first, then the frame with its
    // window, then the engine they both use, and the application last. Keep the declarations in
    // this order.
    QApplication app(argc, argv);
    prepareToolkit();

    QQmlEngine engine;
    const auto frame = bench::showApp(engine, bench::logIn(apiBaseUrl, userName, password), apiBaseUrl);
    bench::Navigator navigator(engine);

    // The catalogue, page after page, as scrolling to the end asks for it.
    QElapsedTimer paging;
    // Started before the screen is pushed, so the time printed below covers opening the screen and
    // its first page, and also the 300 ms settle after the last page.
    paging.start();
    QQuickItem *productScreen = navigator.push(mainScreens::productList);
    auto products = Registry::instance()->get<ProductProvider>();
    // Both conditions are needed: "not loading" can also hold before the first request begins, and
    // rows alone do not show that the request is over. The paging loop below starts from a
    // provider at rest.
    spinUntil([&] { return products->products().size() > 0 && !products->isLoading(); },
              QStringLiteral("the first product page"));
    while (products->hasMore()) {
        const auto before = products->products().size();
        auto more = products->loadMoreProducts();
        // Runs the event loop until the coroutine is finished, so network answers and model
        // updates are handled while this function waits. Pages are therefore loaded strictly one
        // after another.
        QCoro::waitFor(more);
        if (products->hasError())
            fail(products->errorMessageText());
        // Without this check, a page that adds no rows while hasMore() stays true would keep the
        // loop going forever. An empty last page is accepted, because hasMore() is false by then.
        if (products->products().size() == before && products->hasMore())
            fail(QStringLiteral("a page brought nothing"));
    }
    // A figure for a partly loaded catalogue could not be compared with other runs, so a count
    // other than 50,000 ends the run instead of giving a number.
    if (products->products().size() != productCount)
        fail(QStringLiteral("the catalogue holds %1 products").arg(products->products().size()));
    auto *list = productScreen->property("listView").value<QQuickItem *>();
    // The view is reached through the screen's "listView" property. Moving it to its end makes it
    // build the delegates for the last rows, as a user's scrolling would; a screen without that
    // property skips the step.
    if (list)
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
    settle(300);
    std::fprintf(stderr, "catalogue of %lld products loaded in %.1f s\n",
                 static_cast<long long>(products->products().size()), paging.elapsed() / 1000.0);

    // Back, then the sales history.
    navigator.pop();
    // pop() has already let half a second of events go by, so the product screen has had time to
    // close before the history opens.
    navigator.push(mainScreens::transactionList);
    auto sales = Registry::instance()->get<SalesProvider>();
    spinUntil([&] { return sales->transactionsModel()->count() > 0 && !sales->isLoading(); },
              QStringLiteral("the sales history"));
    // The history comes a page at a time: all of its pages, as scrolling
    // to the end asks for them.
    while (sales->hasMore()) {
        // Same scheme as for the products: ask for one page, wait for it, stop at the first error.
        // The total is checked after the loop.
        auto more = sales->loadMoreTransactions();
        QCoro::waitFor(more);
        if (sales->hasError())
            fail(sales->errorMessageText());
    }
    if (sales->transactionsModel()->count() != saleCount)
        fail(QStringLiteral("the history holds %1 sales").arg(sales->transactionsModel()->count()));
    // A second of event loop turns lets pending frames and deferred deletions finish, so the
    // reading below shows the settled state and not the peak of the last page load.
    settle(1000);

    // The driver searches this process's output for the "rss-mb " prefix and reads the number
    // after it, so the prefix must stay the same in both places. The catalogue time goes to
    // standard error to keep it out of that output.
    std::printf("rss-mb %.2f\n", residentMegabytes());
    std::fflush(stdout);
    return 0;
}

// ---- the driver: back end, data, runs ----

class Loader
{
public:
    Loader(QString baseUrl, QString token) : m_base(std::move(baseUrl)), m_token(std::move(token)) {}

    // Sends every body to `path`, a few at a time, on kept-alive connections;
    // `onAnswer` sees each answer in the order sent.
    void postAll(const QString &path, std::deque<QByteArray> bodies,
                 const std::function<void(int, const Json &)> &onAnswer = {})
    {
        // The handlers below use these counters, the queue and sendNext by reference, which is why
        // postAll stays in spinUntil until done reaches total. With no bodies, total is 0 and the
        // wait ends at once.
        int sent = 0;
        int inFlight = 0;
        int done = 0;
        const int total = int(bodies.size());
        std::function<void()> sendNext = [&] {
            // Keeps up to six requests open, which is also the number of parallel connections
            // QNetworkAccessManager makes to one host over HTTP/1.1. More would only wait in its
            // own queue.
            while (inFlight < 6 && !bodies.empty()) {
                QNetworkRequest request(QUrl(m_base + path));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
                QNetworkReply *reply = m_manager.post(request, bodies.front());
                bodies.pop_front();
                // The body's position in the queue, fixed when it is posted. Requests can finish
                // in another order, so onAnswer needs this index to match an answer with its body.
                const int index = sent++;
                ++inFlight;
                QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply, index] {
                    // Deletion is put off until control is back in the event loop, so the reply
                    // can still be read in the rest of this handler.
                    reply->deleteLater();
                    --inFlight;
                    ++done;
                    const QByteArray answer = reply->readAll();
                    if (reply->error() != QNetworkReply::NoError)
                        fail(QStringLiteral("POST %1: %2 %3").arg(path, reply->errorString(), QString::fromUtf8(answer.left(200))));
                    if (onAnswer)
                        onAnswer(index, json::parse(answer));
                    // The finished request has freed a place, so the next body goes out from here.
                    // After the first call below, this is what keeps the queue moving.
                    sendNext();
                });
            }
        };
        sendNext();
        // Half an hour in place of the default five minutes, since the product load alone is
        // 50,000 requests.
        spinUntil([&] { return done == total; }, QStringLiteral("loading ") + path, 1800 * 1000);
    }

    // Needs no Loader, because the token it returns is what a Loader is constructed with. The
    // token is at the top level of the answer, while a created product's id is read from inside
    // "data".
    static QString login(const QString &baseUrl, const QString &password)
    {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/auth/login")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        Json body = Json::object();
        body["username"] = userName.toStdString();
        body["password"] = password.toStdString();
        QNetworkReply *reply = manager.post(request, json::dumpUtf8(body));
        spinUntil([reply] { return reply->isFinished(); }, QStringLiteral("the login"));
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            fail(QStringLiteral("login: ") + reply->errorString());
        return QString::fromStdString(json::parse(reply->readAll()).at("token").get<std::string>());
    }

private:
    QString m_base;
    QString m_token;
    QNetworkAccessManager m_manager;
};

// Every value follows from the index, so each run of the benchmark loads the same catalogue.
// Product 7, for example, is "Item 00007 Beverages" with SKU-00007 and price 1 + 7 / 4 = 2.75.
std::deque<QByteArray> productBodies()
{
    static const char *categories[] = {"Beverages", "Bakery", "Dairy", "Produce", "Snacks", "Household", "Personal Care"};
    std::deque<QByteArray> bodies;
    for (int i = 0; i < productCount; ++i) {
        Json p = Json::object();
        p["name"] = QStringLiteral("Item %1 %2").arg(i, 5, 10, QLatin1Char('0')).arg(QLatin1String(categories[i % 7])).toStdString();
        // Prices go from 1.00 to 125.75 in steps of 0.25 and repeat after 500 products. Quarters
        // are exact in binary floating point, so no rounding digits get into the JSON.
        p["price"] = 1 + (i % 500) / 4.0;
        // Far above what is sold: a sale takes 1 + 2 + 3 = 6 units, so the 1,000 sales take 6,000
        // units in all.
        p["stock"] = 1000000;
        p["sku"] = QStringLiteral("SKU-%1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
        p["category"] = categories[i % 7];
        p["description"] = "A product of the shop's catalogue, kept in the back store";
        p["attributes"] = Json::parse(R"({"size":"M","colour":"Red"})");
        p["expiryDate"] = i % 3 == 0 ? Json("2030-06-30T00:00:00.000") : Json(nullptr);
        bodies.push_back(json::dumpUtf8(p));
    }
    return bodies;
}

// The product ids must be those the back end returned, and the list must not be empty, since its
// size is the divisor below.
std::deque<QByteArray> saleBodies(const QStringList &productIds)
{
    std::deque<QByteArray> bodies;
    for (int i = 0; i < saleCount; ++i) {
        Json items = Json::array();
        double total = 0;
        for (int line = 0; line < linesPerSale; ++line) {
            Json item = Json::object();
            item["transactionId"] = "";
            // Consecutive sales take consecutive products: sale 0 has products 0 to 2 and sale 999
            // has 2997 to 2999. The remainder would matter only with fewer than 3,000 products.
            item["productId"] = productIds.at((i * linesPerSale + line) % productIds.size()).toStdString();
            item["quantity"] = 1 + line;
            item["priceAtSale"] = 2.5;
            // Adds up the same quantity and price as the line item, so the total agrees with the
            // lines: 2.5 + 5 + 7.5 = 15 for every sale.
            total += (1 + line) * 2.5;
            items.push_back(item);
        }
        Json sale = Json::object();
        sale["organizationId"] = "";
        sale["userId"] = "";
        sale["customerId"] = nullptr;
        // Days run from 01 to 28 and start again, so sale 27 is on the 28th and sale 28 on the
        // 1st.
        sale["transactionDate"] = QStringLiteral("2026-01-%1T12:00:00.000").arg(1 + i % 28, 2, 10, QLatin1Char('0')).toStdString();
        sale["totalAmount"] = total;
        sale["paymentMethod"] = i % 2 ? "Cash" : "Card";
        sale["discount"] = 0.0;
        sale["amountTendered"] = total;
        sale["changeAmount"] = 0.0;
        sale["cartItems"] = items;
        bodies.push_back(json::dumpUtf8(sale));
    }
    return bodies;
}

int runDriver(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // An unset or non-numeric variable reads as 0, which qMax turns into one run.
    const int runs = qMax(1, qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS"));
    const QString password = QStringLiteral("bench password 1");
    // Lives until the driver returns, so all measured runs log in to the same back end and read
    // the same data.
    bench::Server server(userName, password);
    const QString baseUrl = server.apiBaseUrl();

    QElapsedTimer loading;
    loading.start();
    Loader loader(baseUrl, Loader::login(baseUrl, password));
    // Given its full size first, so that each answer can be stored at its own index whatever the
    // order of arrival. The sales are built only after postAll has returned, when every place is
    // filled.
    QStringList productIds(productCount);
    loader.postAll(QStringLiteral("/products"), productBodies(), [&](int index, const Json &answer) {
        productIds[index] = QString::fromStdString(answer.at("data").at("_id").get<std::string>());
    });
    loader.postAll(QStringLiteral("/transactions"), saleBodies(productIds));
    std::fprintf(stderr, "%d products and %d sales loaded in %.1f s\n", productCount, saleCount,
                 loading.elapsed() / 1000.0);

    QList<double> megabytes;
    for (int i = 0; i < runs; ++i) {
        // A new process for each run, so that memory kept from an earlier run cannot count in the
        // next figure.
        QProcess measure;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        if (!env.contains(QStringLiteral("QT_QPA_PLATFORM")))
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        measure.setProcessEnvironment(env);
        // The child's messages go straight to this process's standard error, while its standard
        // output stays captured for the figure.
        measure.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        measure.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--measure"), baseUrl});
        measure.write((password + QLatin1Char('\n')).toUtf8());
        measure.closeWriteChannel();
        if (!measure.waitForFinished(900000) || measure.exitCode() != 0)
            fail(QStringLiteral("the measured run failed"));
        const QByteArray out = measure.readAllStandardOutput();
        // Other output may come before the figure, so it is searched for. The prefix is 7
        // characters long; from "rss-mb 312.40" the rest of the line gives 312.4.
        const qsizetype rss = out.indexOf("rss-mb ");
        if (rss < 0)
            fail(QStringLiteral("the measured run printed no figure"));
        megabytes << out.mid(rss + 7).trimmed().split('\n').value(0).toDouble();
        std::fprintf(stderr, "run %d: %.1f MB\n", i + 1, megabytes.last());
    }
    printBenchResult("memory.app_loaded", "MB", megabytes);

    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runReported("bench_app_memory", [&] {
        // The URL is required along with the flag; with fewer arguments the program acts as the
        // driver. The URL already ends in the API path, as the driver passes apiBaseUrl().
        if (argc >= 3 && qstrcmp(argv[1], "--measure") == 0) {
            // The password comes on standard input, never on the command line.
            char line[256] = {};
            if (!std::fgets(line, sizeof line, stdin))
                fail(QStringLiteral("no password on standard input"));
            // Takes off the newline the driver writes after the password, and with it any white
            // space at either end.
            const QString password = QString::fromUtf8(line).trimmed();
            const QString url = QString::fromUtf8(argv[2]);
            return runMeasure(argc, argv, url, password);
        }
        return runDriver(argc, argv);
    });
}
