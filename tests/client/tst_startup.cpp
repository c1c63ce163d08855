#include "coro_test.h"
#include "scripted_http_server.h"
#include "session_fixture.h"

#include "core/transient_messages.h"
#include "platform/http_client.h"
#include "ui/app/application.h"
#include "providers/dashboard_provider.h"
#include "ui/app/registry.h"

#include <QCoro/QCoroSignal>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(KelmoraPlugin)

using namespace kelmora;
using namespace kelmora::test;

Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

QQuickItem *gateScreen(QObject *window)
{
    auto *gate = window->findChild<QQuickItem *>("authGate");
    return gate ? gate->property("screen").value<QQuickItem *>() : nullptr;
}

QString gateScreenName(QObject *window)
{
    QQuickItem *screen = gateScreen(window);
    return screen ? screen->objectName() : QString();
}

// Images load on a thread of their own; tearing a window down while one
// is still loading leaves the loader's result behind.
void waitForImages(QObject *window)
{
    for (QQuickItem *item : window->findChildren<QQuickItem *>()) {
        if (item->metaObject()->indexOfProperty("status") < 0 || !item->inherits("QQuickImageBase"))
            continue;
        QTRY_VERIFY_WITH_TIMEOUT(item->property("status").toInt() != 2 /* Loading */, 10000);
    }
}

// A store whose first read waits until the test opens the gate: the
// restoring phase made visible.
class Gate : public QObject
{
    Q_OBJECT
signals:
    void opened();
};

class GatedStore : public MemoryPreferencesStore
{
public:
    explicit GatedStore(Gate *gate) : m_gate(gate) {}
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await qCoro(m_gate, &Gate::opened);
        co_return value(key);
    }

private:
    Gate *m_gate;
};

QVariant evaluateIn(QObject *scope, const QString &code)
{
    QQmlExpression expression(qmlContext(scope), scope, code);
    const QVariant result = expression.evaluate();
    if (expression.hasError())
        qWarning() << expression.error();
    return result;
}

// Code of the app's own (the Kelmora module's names) run in its window.
QVariant evaluate(QObject *window, const QString &code)
{
    return evaluateIn(window->findChild<QQuickItem *>("navigationStack"), code);
}

// The app's theme, set on the window itself.
bool hasAppLook(QObject *window)
{
    return evaluateIn(window, "Material.theme === Material.Light"
                              " && Qt.colorEqual(Material.primary, Material.color(Material.DeepPurple))"
                              " && Qt.colorEqual(Material.accent, Material.color(Material.Amber))")
        .toBool();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_server;
    QString apiBase() const { return m_server.baseUrl() + "/api/v1"; }

    struct Started
    {
        std::unique_ptr<QQmlEngine> engine;
        std::unique_ptr<AppFrame> frame;
    };

    Started start(SessionFixture &session)
    {
        Started started;
        started.engine = std::make_unique<QQmlEngine>();
        started.engine->addImportPath("qrc:/");
        started.frame = std::make_unique<AppFrame>(started.engine.get(), session.auth, apiBase());
        return started;
    }

private slots:
    void initTestCase() { QQuickStyle::setStyle("Material"); }
    void cleanup()
    {
        // Screens may have started loads; none may be left running.
        QTRY_COMPARE(http::requestsInFlight(), 0);
        Registry::instance()->tearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // start() returns at once; the window opens with the waiting screen
    // when it is compiled. Until the session is restored the window shows
    // only the waiting screen, with the default look, and no registry entry
    // exists; then MyApp replaces it for good in the same window, which
    // takes the app's title and theme.
    void waitingScreenWhileRestoring()
    {
        Gate gate;
        auto store = std::make_shared<GatedStore>(&gate);
        store->setValue("userData", sessionRecord(QString("t"), "u", "o", DateTime::nowLocal().addSecs(600)));
        auto auth = StateObject::create<AuthProvider>(store, apiBase());
        QQmlEngine engine;
        engine.addImportPath("qrc:/");
        AppFrame frame(&engine, auth, apiBase());
        QSignalSpy shown(&frame, &AppFrame::appShown);
        frame.start();

        QTRY_VERIFY(frame.waitingWindow());
        QObject *waiting = frame.waitingWindow();
        QVERIFY(waiting->findChild<QQuickItem *>("waitingIndicator"));
        QCOMPARE(waiting->property("title").toString(), QString());
        QVERIFY(!waiting->findChild<QQuickItem *>("navigationStack"));
        QVERIFY(!hasAppLook(waiting));
        QVERIFY(!frame.appWindow());
        QVERIFY(!Registry::instance()->isSetUp());

        emit gate.opened();
        QVERIFY(shown.count() == 1 || shown.wait());
        QCOMPARE(frame.appWindow(), waiting);
        QVERIFY(!frame.waitingWindow());
        QCOMPARE(frame.appWindow()->property("title").toString(), QString("Kelmora POS App"));
        QVERIFY(hasAppLook(frame.appWindow()));
        QCOMPARE(gateScreenName(frame.appWindow()), QString("homeScreen"));
        QTRY_VERIFY(!frame.appWindow()->findChild<QQuickItem *>("waitingIndicator"));
        waitForImages(frame.appWindow());
        if (auto dashboard = Registry::instance()->peek<DashboardProvider>())
            QTRY_VERIFY(!dashboard->isLoading());
    }

    void gateAfterRestoring_data()
    {
        QTest::addColumn<std::optional<QString>>("record");
        QTest::addColumn<QString>("screen");
        const DateTime later = DateTime::nowLocal().addSecs(3600);
        const DateTime earlier = DateTime::nowLocal().addSecs(-3600);
        QTest::newRow("no record") << std::optional<QString>() << "loginScreen";
        QTest::newRow("expired record") << std::optional<QString>(sessionRecord(QString("t"), "u", "o", earlier))
                                        << "loginScreen";
        QTest::newRow("broken record") << std::optional<QString>("{\"token\":") << "loginScreen";
        QTest::newRow("record without a key")
            << std::optional<QString>(R"({"token":"t","expiryDate":"2999-01-01T00:00:00.000"})") << "loginScreen";
        QTest::newRow("valid record") << std::optional<QString>(sessionRecord(QString("t"), "u", "o", later))
                                      << "homeScreen";
    }
    void gateAfterRestoring()
    {
        QFETCH(std::optional<QString>, record);
        QFETCH(QString, screen);

        SessionFixture session(apiBase());
        if (record)
            session.store->setValue("userData", *record);
        Started app = start(session);
        QSignalSpy shown(app.frame.get(), &AppFrame::appShown);
        app.frame->start();
        QVERIFY(shown.count() == 1 || shown.wait());
        QCOMPARE(shown.first().first().toBool(), true);

        QObject *window = app.frame->appWindow();
        QVERIFY(window);
        // The session was restored before the window was compiled: the
        // window opened with MyApp, and no waiting screen was made.
        QVERIFY(!window->findChild<QQuickItem *>("waitingIndicator"));
        QCOMPARE(window->property("title").toString(), QString("Kelmora POS App"));
        QCOMPARE(gateScreenName(window), screen);
        QVERIFY(Registry::instance()->isSetUp());
        QTRY_VERIFY(!app.frame->waitingWindow());
        waitForImages(window);
        // The home screen loads its figures; let that end before closing.
        if (auto dashboard = Registry::instance()->peek<DashboardProvider>())
            QTRY_VERIFY(!dashboard->isLoading());
        // An expired or broken record stays until a login or logout.
        QCOMPARE(session.store->value("userData"), record);
    }

    // The message bar is not made for the first frame: it is loaded in the
    // background once that frame is drawn, or once a message comes before.
    void messageBar_data()
    {
        QTest::addColumn<bool>("beforeFirstFrame");
        QTest::newRow("after the first frame") << false;
        QTest::newRow("a message before it") << true;
    }
    void messageBar()
    {
        QFETCH(bool, beforeFirstFrame);
        auto *messages = TransientMessages::instance();
        messages->clear();
        SessionFixture session(apiBase());
        Started app = start(session);
        QSignalSpy shown(app.frame.get(), &AppFrame::appShown);
        app.frame->start();
        QVERIFY(shown.count() == 1 || shown.wait());
        QObject *window = app.frame->appWindow();
        QVERIFY(!window->findChild<QQuickItem *>("transientMessageBar"));

        const QString text = beforeFirstFrame ? "Early" : "Later";
        if (!beforeFirstFrame)
            QTRY_VERIFY(window->findChild<QQuickItem *>("transientMessageBar"));
        messages->showDefault(text);
        QTRY_VERIFY(window->findChild<QQuickItem *>("transientMessageText"));
        auto *label = window->findChild<QQuickItem *>("transientMessageText");
        QTRY_COMPARE(label->property("text").toString(), text);
        // Along the whole bottom edge of the window once it has slid in.
        auto *bar = window->findChild<QQuickItem *>("transientMessageBar");
        auto *content = qobject_cast<QQuickWindow *>(window)->contentItem();
        QCOMPARE(bar->width(), content->width());
        QTRY_COMPARE(bar->mapToScene(QPointF(0, bar->height())).y(), content->height());
        messages->clear();
        waitForImages(window);
    }

    // The gate follows every notification; pushed screens stay on top, and
    // an unchanged answer keeps the screen it shows.
    void gateFollowsTheSession()
    {
        SessionFixture session(apiBase());
        session.store->setValue("userData", sessionRecord(QString("t"), "u", "o", DateTime::nowLocal().addSecs(600)));
        Started app = start(session);
        QSignalSpy shown(app.frame.get(), &AppFrame::appShown);
        app.frame->start();
        QVERIFY(shown.count() == 1 || shown.wait());
        QObject *window = app.frame->appWindow();
        QCOMPARE(gateScreenName(window), QString("homeScreen"));

        evaluate(window, "Navigator.push(\"qrc:/Kelmora/ui/screens/home/HomeScreen.qml\", {objectName: \"pushed\"})");
        auto *stack = window->findChild<QQuickItem *>("navigationStack");
        QCOMPARE(stack->property("depth").toInt(), 2);

        std::weak_ptr<DashboardProvider> homeFigures = Registry::instance()->peek<DashboardProvider>();
        session.auth->startLogout();
        QCOMPARE(gateScreenName(window), QString("loginScreen"));
        QCOMPARE(stack->property("depth").toInt(), 2);
        QCOMPARE(stack->property("currentItem").value<QQuickItem *>()->objectName(), QString("pushed"));

        // A failed login notifies twice; the gate keeps the screen it shows.
        QPointer<QQuickItem> login = gateScreen(window);
        m_server.reply("POST", "/api/v1/auth/login", Response::json(401, R"({"message":"no"})"));
        QVERIFY(await(session.auth->login("a", "bbbbbb")).failed());
        QCOMPARE(gateScreen(window), login.data());

        evaluate(window, "Navigator.pop()");
        QTRY_COMPARE(stack->property("depth").toInt(), 1);
        evaluate(window, "Navigator.pop()"); // the gate stays
        QCOMPARE(stack->property("depth").toInt(), 1);
        waitForImages(window);
        // The replaced home figures finish their load, then go.
        QTRY_VERIFY(homeFigures.expired());
    }
};

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
