// The app over a busy shop's sales history, run by bench/sales_history_bench.sh
// against a kelmora-server that holds 100,000 sales (user "bench"):
//
//   bench_sales_history URL      with the password on standard input
//
// logs in, shows the app window (AppFrame, as at start-up), then prints one
// line "sales-history-figures FIRST_CARDS_MS ANALYTICS_MS RSS_MB":
//   - from pushing the sales history to the first frame drawn with its first
//     cards in the list;
//   - back, then from pushing the analytics screen to the first frame drawn
//     with the back end's figures in its two cards;
//   - back, the history again, scrolled to its end page after page (as a
//     user's scrolling asks for them) until 5,000 sales are in, then the
//     app's VmRSS after a second of frames.
// The platform is the caller's QT_QPA_PLATFORM (offscreen when unset).
#include "bench_support.h"
#include "providers/sales_provider.h"
#include "providers/transaction_list_model.h"
#include "ui/app/application.h"
#include "ui/app/registry.h"
#include "ui/screens/home/main_screens.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

using namespace kelmora;

namespace {

constexpr int kScrolledSales = 5000;

using bench::fail;
using bench::settle;
using bench::spinUntil;

// Waits for `ready`, then for the next frame the window draws: the moment
// what `ready` tests is on screen.
void waitForFrameWith(QQuickWindow *window, const std::function<bool()> &ready, const QString &what)
{
    spinUntil(ready, what);
    bool swapped = false;
    const auto connection = QObject::connect(window, &QQuickWindow::frameSwapped, window,
                                             [&swapped] { swapped = true; }, Qt::DirectConnection);
    window->update();
    spinUntil([&] { return swapped; }, what + QStringLiteral(" drawn"));
    QObject::disconnect(connection);
}

int run(int argc, char **argv, const QString &apiBaseUrl, const QString &password)
{
    QApplication app(argc, argv);
    prepareToolkit();
    QQmlEngine engine;
    const auto frame = bench::showApp(engine, bench::logIn(apiBaseUrl, QStringLiteral("bench"), password), apiBaseUrl);
    settle(500);
    bench::Navigator navigator(engine);
    const auto countOf = [](QQuickItem *list) { return list->property("count").toInt(); };

    // The history's first cards.
    QElapsedTimer timer;
    timer.start();
    QQuickItem *history = navigator.push(mainScreens::transactionList);
    auto *list = history->property("listView").value<QQuickItem *>();
    if (!list)
        fail(QStringLiteral("the history has no list"));
    waitForFrameWith(history->window(), [&] { return countOf(list) > 0 && list->isVisible(); },
                     QStringLiteral("the first cards"));
    const double firstCards = double(timer.nsecsElapsed()) / 1e6;
    navigator.pop();

    // The analytics figures.
    timer.restart();
    QQuickItem *analytics = navigator.push(mainScreens::analytics);
    QObject *dashboard = analytics->property("dashboardState").value<QObject *>();
    if (!dashboard)
        fail(QStringLiteral("the analytics screen has no state"));
    waitForFrameWith(
        analytics->window(),
        [&] {
            return !dashboard->property("totalSalesText").toString().isEmpty()
                   && dashboard->property("bodyForm").toInt() == 3; // Content
        },
        QStringLiteral("the analytics figures"));
    const double figures = double(timer.nsecsElapsed()) / 1e6;
    std::fprintf(stderr, "analytics: %s in %s sales\n", qPrintable(dashboard->property("totalSalesText").toString()),
                 qPrintable(dashboard->property("totalTransactionsText").toString()));
    navigator.pop();

    // 5,000 sales scrolled through.
    history = navigator.push(mainScreens::transactionList);
    list = history->property("listView").value<QQuickItem *>();
    auto sales = Registry::instance()->get<SalesProvider>();
    // The list loaded before stays in view until the new first page is in.
    spinUntil([&] { return sales->isLoading(); }, QStringLiteral("the history's load"));
    spinUntil([&] { return countOf(list) > 0 && !sales->isLoading(); }, QStringLiteral("the first page"));
    while (countOf(list) < kScrolledSales) {
        const int before = countOf(list);
        QMetaObject::invokeMethod(list, "positionViewAtEnd");
        spinUntil([&] { return countOf(list) > before || sales->hasError(); }, QStringLiteral("the next page"));
        if (sales->hasError())
            fail(sales->errorMessageText());
    }
    settle(1000);
    const double rss = residentMegabytes();

    std::printf("sales-history-figures %.2f %.2f %.1f\n", firstCards, figures, rss);
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "bench_sales_history: run by bench/sales_history_bench.sh, which makes its shop\n");
        return 0;
    }
    return bench::runReported("bench_sales_history", [&] {
        // The password comes on standard input, never on the command line.
        char line[256] = {};
        if (!std::fgets(line, sizeof line, stdin))
            fail(QStringLiteral("no password on standard input"));
        return run(argc, argv, QString::fromUtf8(argv[1]), QString::fromUtf8(line).trimmed());
    });
}
