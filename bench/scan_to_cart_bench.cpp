// A barcode scan on the new-sale screen against a back end holding 50,000
// products: from the scan's last key (its Enter) to the first frame drawn
// with the scanned product's cart line. The real screen (SalesScreen.qml) in
// an offscreen window, the app's state objects and HTTP client, and
// kelmora-server on a temporary SQLite database on loopback.
//
// The scanner's keys are sent to the window 5 ms apart (by their time
// stamps), as a keyboard-wedge scanner types; each scan is the SKU of a
// product picked at random (fixed seed), so nearly every scan adds a new line.
//
// In the same run, alternating with the scans, the floor: the same exact-code
// lookup (GET products?sku=...&limit=1) sent with a plain
// QNetworkAccessManager, to its answer.
//
// Each sample is the median of 10 scans (5 with KELMORA_BENCH_QUICK=1);
// KELMORA_BENCH_RUNS samples (default 9), after 5 untimed scans.
// The server is KELMORA_SERVER when set, else the one built beside the bench.
// Prints KELMORA-BENCH lines: scan.sku_lookup_http and scan.last_key_to_cart_line.

#include "bench_support.h"
#include "core/console_log.h"
#include "core/json.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "ui/app/registry.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

// QtGui's own entry for offering a key to the shortcuts first, as the
// platform does (QtTest uses it the same way).
QT_BEGIN_NAMESPACE
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString &text = QString(), bool autorep = false,
                                               ushort count = 1);
QT_END_NAMESPACE

using namespace kelmora;

namespace {

constexpr int kProducts = 50'000;
constexpr int kKeyGapMs = 5;
const QString kUser = QStringLiteral("bench");
const QString kPassword = QStringLiteral("bench scan password");

using bench::fail;
using bench::spinUntil;

QString skuOf(int index)
{
    return QStringLiteral("40%1").arg(index, 11, 10, QLatin1Char('0'));
}

// Plain HTTP on kept-alive connections.
class BareClient
{
public:
    BareClient(QString apiBaseUrl, QByteArray token) : m_base(std::move(apiBaseUrl)), m_token(std::move(token)) {}

    QNetworkRequest request(const QString &endpoint) const
    {
        QNetworkRequest request(QUrl(m_base + QLatin1Char('/') + endpoint));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        request.setRawHeader("Authorization", "Bearer " + m_token);
        return request;
    }

    // Posts every body, six at a time.
    void postAll(const QString &endpoint, std::deque<QByteArray> bodies)
    {
        int inFlight = 0;
        std::function<void()> sendNext = [&] {
            while (inFlight < 6 && !bodies.empty()) {
                QNetworkReply *reply = m_manager.post(request(endpoint), bodies.front());
                bodies.pop_front();
                ++inFlight;
                QObject::connect(reply, &QNetworkReply::finished, reply, [&, reply] {
                    reply->deleteLater();
                    --inFlight;
                    if (reply->error() != QNetworkReply::NoError)
                        fail(QStringLiteral("POST %1: %2").arg(endpoint, reply->errorString()));
                    sendNext();
                });
            }
        };
        sendNext();
        spinUntil([&] { return inFlight == 0 && bodies.empty(); }, "the products", 3'600'000);
    }

    // One exact-code lookup; milliseconds to its whole answer.
    double lookUp(const QString &sku)
    {
        QElapsedTimer clock;
        clock.start();
        QNetworkReply *reply = m_manager.get(request(QStringLiteral("products?sku=") + sku + QStringLiteral("&limit=1")));
        spinUntil([reply] { return reply->isFinished(); }, "a lookup");
        const QByteArray answer = reply->readAll();
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        reply->deleteLater();
        if (!answer.contains(sku.toUtf8()))
            fail(QStringLiteral("the lookup of %1 found nothing").arg(sku));
        return elapsed;
    }

private:
    QNetworkAccessManager m_manager;
    QString m_base;
    QByteArray m_token;
};

std::deque<QByteArray> productBodies()
{
    std::deque<QByteArray> bodies;
    for (int i = 0; i < kProducts; ++i) {
        Json p = Json::object();
        p["name"] = QStringLiteral("Item %1").arg(i, 5, 10, QLatin1Char('0')).toStdString();
        p["price"] = 1 + (i % 500) / 4.0;
        p["stock"] = 1'000'000;
        p["sku"] = skuOf(i).toStdString();
        p["category"] = "Bench";
        p["description"] = "A product of the shop's catalogue";
        bodies.push_back(json::dumpUtf8(p));
    }
    return bodies;
}

// The app's window with the new-sale screen on its stack, drawn offscreen.
class SaleWindow
{
public:
    SaleWindow()
    {
        m_engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&m_engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            ApplicationWindow {
                width: 1280; height: 800; visible: true
                property Item screen: stack.push("qrc:/Kelmora/ui/screens/sales/SalesScreen.qml", {},
                                                 StackView.Immediate)
                StackView { id: stack; anchors.fill: parent }
            })",
                          QUrl());
        m_window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!m_window)
            fail(component.errorString());
        QObject::connect(m_window.get(), &QQuickWindow::frameSwapped, m_window.get(), [this] { ++m_frames; });
        auto *screen = m_window->property("screen").value<QQuickItem *>();
        m_state = screen ? screen->property("screenState").value<SalesScreenState *>() : nullptr;
        if (!m_state)
            fail(QStringLiteral("the new-sale screen did not open"));
        m_window->requestActivate();
    }

    QQuickWindow *window() const { return m_window.get(); }
    SalesScreenState *state() const { return m_state; }
    int frames() const { return m_frames; }

    // One key, press and release, stamped `time`.
    void key(int key, const QString &text, ulong time)
    {
        if (qt_sendShortcutOverrideEvent(m_window.get(), time, key, Qt::NoModifier, text))
            return;
        for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
            QKeyEvent event(type, key, Qt::NoModifier, text);
            event.setTimestamp(time);
            QCoreApplication::sendEvent(m_window.get(), &event);
        }
    }

private:
    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    SalesScreenState *m_state = nullptr;
    int m_frames = 0;
};

// Scans `sku` and waits for the cart line to be drawn: milliseconds from
// the scan's Enter to that frame.
double scan(SaleWindow &sale, const QString &sku, ulong &clock)
{
    SalesCartModel *cart = sale.state()->cart();
    int changedAtFrame = -1;
    const auto changed = [&] {
        if (changedAtFrame < 0)
            changedAtFrame = sale.frames();
    };
    const auto inserted = QObject::connect(cart, &SalesCartModel::rowsInserted, cart, changed);
    const auto updated = QObject::connect(cart, &SalesCartModel::dataChanged, cart, changed);

    clock += 1000;
    for (const QChar c : sku) {
        clock += kKeyGapMs;
        sale.key(c.unicode(), QString(c), clock);
    }
    clock += kKeyGapMs;
    QElapsedTimer elapsed;
    elapsed.start();
    sale.key(Qt::Key_Return, QStringLiteral("\r"), clock);
    spinUntil([&] { return changedAtFrame >= 0 && sale.frames() > changedAtFrame; }, "the cart line");
    const double ms = double(elapsed.nsecsElapsed()) / 1e6;
    QObject::disconnect(inserted);
    QObject::disconnect(updated);
    return ms;
}

double median(QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const qsizetype n = samples.size();
    return n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
}

int run(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    const bool quick = qEnvironmentVariable("KELMORA_BENCH_QUICK") == QStringLiteral("1");
    const int runs = std::max(1, qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS") ? qEnvironmentVariableIntValue("KELMORA_BENCH_RUNS") : 9);
    const int scansPerSample = quick ? 5 : 10;
    console::setSink([](const QString &) {});

    bench::Server server(kUser, kPassword);
    const QString api = server.apiBaseUrl();
    const auto auth = bench::logIn(api, kUser, kPassword);
    BareClient bare(api, auth->token().value_or(QString()).toUtf8());
    QElapsedTimer loading;
    loading.start();
    bare.postAll(QStringLiteral("products"), productBodies());
    std::fprintf(stderr, "bench_scan_to_cart: %d products loaded in %.1f s\n", kProducts, loading.elapsed() / 1000.0);

    Registry *registry = Registry::instance();
    registry->setUp(auth, api);
    SaleWindow sale;
    spinUntil([&] { return registry->get<ProductProvider>()->products().size() > 0; }, "the first page");

    QRandomGenerator pick(4711);
    ulong clock = 1'000'000;
    for (int i = 0; i < 5; ++i) {
        const QString sku = skuOf(int(pick.bounded(kProducts)));
        scan(sale, sku, clock);
        bare.lookUp(sku);
    }

    QList<double> floor;
    QList<double> scans;
    int lines = 0;
    for (int r = 0; r < runs; ++r) {
        QList<double> floorRun;
        QList<double> scanRun;
        for (int i = 0; i < scansPerSample; ++i) {
            // A cart of at most 30 lines, as at a counter.
            if (++lines > 30) {
                sale.state()->_clearCart();
                lines = 1;
            }
            const QString sku = skuOf(int(pick.bounded(kProducts)));
            scanRun << scan(sale, sku, clock);
            floorRun << bare.lookUp(sku);
        }
        scans << median(scanRun);
        floor << median(floorRun);
    }
    printBenchResult("scan.sku_lookup_http", "ms", floor, 3);
    printBenchResult("scan.last_key_to_cart_line", "ms", scans, 3);
    std::fprintf(stderr, "bench_scan_to_cart: %d samples of %d scans: last key to cart line median %.2f ms, "
                 "bare lookup median %.2f ms\n",
                 runs, scansPerSample, median(scans), median(floor));
    registry->tearDown();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    return bench::runReported("bench_scan_to_cart", [&] { return run(argc, argv); });
}
