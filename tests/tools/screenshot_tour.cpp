// A guided tour of the app that saves a picture of every main screen.
//
//   KELMORA_TOUR_PASSWORD=<demo password>
//       screenshot_tour --api-base-url http://127.0.0.1:PORT/api/v1 --out docs/screenshots
//
// The app is started the way kelmora-pos starts it (waiting screen, session,
// MyApp with its navigation stack), except that the session lives in memory
// rather than in the system's credential store. The tour logs in through the
// login screen as "demo", walks through the screens by the app's Navigator,
// fills a sale and records it, and grabs the window after each step has
// settled. Run it on a real display (Xvfb with the xcb platform): the
// offscreen platform draws Material controls without backgrounds.

#include "core/app_settings.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "ui/app/application.h"
#include "ui/app/registry.h"

#include <QApplication>
#include <QDir>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>
#include <stdexcept>
#include <utility>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

namespace kelmora {
namespace {

constexpr int loadTimeoutMs = 20000;
constexpr int settleMs = 900;

struct TourFailed : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

class Tour
{
public:
    Tour(QQuickWindow *window, QString outDir, QString password)
        : m_window(window), m_outDir(std::move(outDir)), m_password(std::move(password))
    {
    }

    void run()
    {
        login();
        home();
        catalogue();
        customers();
        saleAndInvoice();
        historyAndAnalytics();
    }

private:
    // ---- the steps ----------------------------------------------------------

    void login()
    {
        waitUntil("stack.get(0).screen && stack.get(0).screen.objectName === 'loginScreen'", "the login screen");
        QQuickItem *screen = item("stack.get(0).screen");
        shoot("01-login");
        type(child(screen, "usernameField"), QStringLiteral("demo"));
        type(child(screen, "passwordField"), m_password);
        shoot("02-login-filled");
        tap(child(screen, "loginButton"));
        waitUntil("stack.get(0).screen && stack.get(0).screen.objectName === 'homeScreen'", "the home screen");
    }

    void home()
    {
        waitUntil("stack.get(0).screen.screenState.body === HomeScreenState.Content"
                  " && !stack.get(0).screen.screenState.dashboard.isLoading",
                  "the day's figures");
        shoot("03-home");
        eval("stack.get(0).screen.drawer.open()");
        waitUntil("stack.get(0).screen.drawer.position === 1", "the drawer");
        shoot("04-drawer");
        eval("stack.get(0).screen.drawer.close()");
        waitUntil("!stack.get(0).screen.drawer.visible", "the drawer to close");
    }

    void catalogue()
    {
        open("products/ProductListScreen.qml");
        waitUntil("!Registry.productProvider.isLoading && Registry.productProvider.products.count > 0",
                  "the product list");
        shoot("05-catalogue");

        tap(child(current(), "addProductButton"));
        waitUntil("stack.currentItem.editorSheet !== null && stack.currentItem.editorSheet.opened",
                  "the product editor");
        QQuickItem *form = child(item("stack.currentItem.editorSheet.contentItemHost"), "addProductScreen");
        type(child(form, "nameField"), QStringLiteral("Beeswax Candle"));
        type(child(form, "priceField"), QStringLiteral("8.90"));
        type(child(form, "stockField"), QStringLiteral("24"));
        type(child(form, "skuField"), QStringLiteral("HOU-CANDLE-01"));
        type(child(form, "categoryField"), QStringLiteral("Household"));
        type(child(form, "descriptionField"), QStringLiteral("Hand-poured, unscented, burns about 30 hours."));
        // The picture shows the form from its top, the first field focused.
        child(form, "nameField")->property("input").value<QQuickItem *>()->forceActiveFocus();
        form->setProperty("contentY", 0);
        shoot("06-product-editor");
        eval("Navigator.closeBottomSheet(null)");
        waitUntil("stack.currentItem.editorSheet === null", "the editor to close");
        back();
    }

    void customers()
    {
        open("customers/CustomerListScreen.qml");
        waitUntil("!Registry.customerProvider.isLoading && Registry.customerProvider.customers.count > 0",
                  "the customer list");
        shoot("07-customers");
        back();
    }

    void saleAndInvoice()
    {
        open("sales/SalesScreen.qml");
        waitUntil("!Registry.productProvider.isLoading && Registry.productProvider.products.count >= 10"
                  " && !Registry.customerProvider.isLoading && Registry.customerProvider.customers.count > 0",
                  "the products and customers of the sale");
        QQuickItem *screen = current();
        // Ten lines, a few of them more than once.
        const int quantities[] = {2, 1, 3, 1, 1, 2, 1, 4, 1, 1};
        for (int row = 0; row < 10; ++row) {
            for (int i = 0; i < quantities[row]; ++i)
                eval(QStringLiteral("stack.currentItem.screenState._addProductToCart(%1)").arg(row));
        }
        eval("stack.currentItem.screenState._selectCustomer(0)");
        type(child(screen, "discountField"), QStringLiteral("5"));
        const double due = eval("stack.currentItem.screenState.totalAmountDueText.replace(/[$,]/g, '')")
                               .toString()
                               .toDouble();
        const int tendered = (int(due) / 20 + 1) * 20;
        type(child(screen, "amountTenderedField"), QString::number(tendered));
        shoot("08-new-sale");

        tap(child(screen, "processButton"));
        QObject *dialog = nullptr;
        waitFor(
            [&] {
                dialog = overlay()->findChild<QObject *>(QStringLiteral("confirmSaleDialog"));
                return dialog && dialog->property("opened").toBool();
            },
            "the confirmation dialog");
        shoot("09-confirm-sale");
        tap(child(dialog->property("footer").value<QQuickItem *>(), "confirmButton"));
        waitUntil("stack.currentItem.objectName === 'invoicePage'", "the invoice page");
        waitFor([&] { return isVisible(current(), "invoiceView"); }, "the invoice");
        shoot("10-invoice");
        eval("stack.pop(null)");
        waitUntil("stack.depth === 1 && !stack.busy", "the way back home");
    }

    void historyAndAnalytics()
    {
        open("transactions/TransactionListScreen.qml");
        waitUntil("!Registry.salesProvider.isLoading", "the sales history");
        waitFor([&] { return child(current(), "transactionList")->property("count").toInt() > 0; },
                "the sales history's rows");
        shoot("11-sales-history");
        back();

        open("analytics/AnalyticsDashboardScreen.qml");
        waitFor([&] { return isVisible(current(), "bodyContent"); }, "the analytics figures");
        shoot("12-analytics");
        back();
    }

    // ---- helpers ------------------------------------------------------------

    // Evaluates JavaScript in the scope of the app's content in the window:
    // its ids (`stack`) and the Kelmora singletons (Navigator, Registry).
    QVariant eval(const QString &code)
    {
        auto *stack = m_window->findChild<QQuickItem *>(QStringLiteral("navigationStack"));
        if (!stack)
            throw TourFailed("the app window holds no navigation stack");
        QQmlExpression expression(qmlContext(stack), stack, code);
        const QVariant value = expression.evaluate();
        if (expression.hasError())
            throw TourFailed(("script failed: " + code + ": " + expression.error().toString()).toStdString());
        return value;
    }
    QVariant eval(const char *code) { return eval(QString::fromUtf8(code)); }

    QQuickItem *item(const char *code)
    {
        return qobject_cast<QQuickItem *>(eval(code).value<QObject *>());
    }

    QQuickItem *current() { return item("stack.currentItem"); }

    QQuickItem *child(QQuickItem *root, const char *name)
    {
        if (!root)
            throw TourFailed(std::string("no parent to look for ") + name);
        if (root->objectName() == QLatin1String(name))
            return root;
        for (QQuickItem *kid : root->childItems()) {
            if (QQuickItem *found = findItem(kid, QString::fromLatin1(name)))
                return found;
        }
        throw TourFailed(std::string("no item named ") + name);
    }

    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        if (root->objectName() == name)
            return root;
        for (QQuickItem *kid : root->childItems()) {
            if (QQuickItem *found = findItem(kid, name))
                return found;
        }
        return nullptr;
    }

    void waitFor(const std::function<bool()> &condition, const char *what)
    {
        if (!QTest::qWaitFor(condition, loadTimeoutMs))
            throw TourFailed(std::string("timed out waiting for ") + what);
    }

    void waitUntil(const char *condition, const char *what)
    {
        const QString code = QString::fromUtf8(condition);
        waitFor([&] { return eval(code).toBool(); }, what);
    }

    bool isVisible(QQuickItem *root, const char *name)
    {
        QQuickItem *found = root ? findItem(root, QString::fromLatin1(name)) : nullptr;
        return found && found->isVisible();
    }

    // Dialogs and sheets open over the window, children of its overlay.
    QObject *overlay() { return eval("stack.Overlay.overlay").value<QObject *>(); }

    void open(const char *screen)
    {
        eval(QStringLiteral("Navigator.push('qrc:/Kelmora/ui/screens/%1')").arg(QLatin1String(screen)));
        waitUntil("!stack.busy", "the screen to open");
    }

    void back()
    {
        eval("Navigator.pop()");
        waitUntil("!stack.busy && stack.depth === 1", "the way back");
    }

    void dismissMessages()
    {
        eval("TransientMessages.clear()");
    }

    // Focuses a form field, clears it and types the text key by key.
    void type(QQuickItem *field, const QString &text)
    {
        auto *input = field->property("input").value<QQuickItem *>();
        if (!input)
            throw TourFailed("not a form field: " + field->objectName().toStdString());
        input->forceActiveFocus();
        QMetaObject::invokeMethod(input, "selectAll");
        QTest::keyClick(m_window, Qt::Key_Delete);
        for (const QChar c : text)
            QTest::keyClick(m_window, c.toLatin1());
        // On the new-sale screen, keys typed this quickly are held back a
        // moment (they might be a barcode scan) before the field gets them.
        for (int i = 0; i < 100 && input->property("text").toString() != text; ++i)
            QTest::qWait(10);
    }

    void tap(QQuickItem *target)
    {
        dismissMessages(); // the message bar would take the tap
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
        // The pointer left where it was would show the tooltip of whatever
        // the next screen has there: it rests on the app bar's title.
        QTest::mouseMove(m_window, QPoint(m_window->width() / 2, 24));
    }

    // Lets animations, ripples and image loads end, then saves the window.
    // The passing messages ("Customer selected: ...") would cover the
    // bottom of the screen: they are ended first.
    void shoot(const char *name)
    {
        dismissMessages();
        waitUntil("!stack.busy", "the stack to settle");
        QTest::qWait(settleMs);
        const QString path = QDir(m_outDir).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        // Quality 0: the strongest PNG compression.
        if (!m_window->grabWindow().save(path, "PNG", 0))
            throw TourFailed("could not save " + path.toStdString());
        std::fprintf(stderr, "Saved %s\n", qPrintable(path));
    }

    QQuickWindow *m_window;
    QString m_outDir;
    QString m_password;
};

int runTour(int argc, char *argv[])
{
    QString apiBaseUrl;
    QString outDir;
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = QString::fromLocal8Bit(argv[i]);
        if (option == QLatin1String("--api-base-url"))
            apiBaseUrl = QString::fromLocal8Bit(argv[i + 1]);
        else if (option == QLatin1String("--out"))
            outDir = QString::fromLocal8Bit(argv[i + 1]);
    }
    const QString password = qEnvironmentVariable("KELMORA_TOUR_PASSWORD");
    if (apiBaseUrl.isEmpty() || outDir.isEmpty() || password.isEmpty()) {
        std::fprintf(stderr, "usage: KELMORA_TOUR_PASSWORD=... %s --api-base-url URL --out DIR\n", argv[0]);
        return 2;
    }
    QString error;
    if (!AppSettings::configure({QString::fromLocal8Bit(argv[0]), QStringLiteral("--api-base-url"), apiBaseUrl},
                                &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    if (!QDir().mkpath(outDir)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(outDir));
        return 2;
    }

    // The same frame as kelmora-pos.
    QApplication app(argc, argv);
    prepareToolkit();

    auto auth = StateObject::create<AuthProvider>(std::make_shared<MemoryPreferencesStore>(),
                                                  AppSettings::apiBaseUrl());
    int code = 1;
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        AppFrame frame(&engine, auth, AppSettings::apiBaseUrl());
        bool shown = false;
        bool ok = false;
        QObject::connect(&frame, &AppFrame::appShown, &app, [&](bool made) {
            shown = true;
            ok = made;
        });
        frame.start();
        if (QTest::qWaitFor([&] { return shown; }, loadTimeoutMs) && ok) {
            auto *window = qobject_cast<QQuickWindow *>(frame.appWindow());
            try {
                if (!window || !QTest::qWaitForWindowExposed(window))
                    throw TourFailed("the app window was not shown");
                Tour(window, outDir, password).run();
                code = 0;
            } catch (const TourFailed &failure) {
                std::fprintf(stderr, "Screenshot tour failed: %s\n", failure.what());
            }
        } else {
            std::fprintf(stderr, "Screenshot tour failed: the app did not start\n");
        }
    }
    Registry::instance()->tearDown();
    auth.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

} // namespace
} // namespace kelmora

int main(int argc, char *argv[])
{
    return kelmora::runTour(argc, argv);
}
