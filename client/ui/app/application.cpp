#include "ui/app/application.h"

#include "core/app_settings.h"
#include "platform/http_client.h"
#include "platform/keychain_preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/waiting_sales_provider.h"
#include "ui/app/registry.h"
#include "ui/widgets/asset_image_provider.h"

#include <QCoro/QCoroQml>
#include <QFontDatabase>
#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <future>
#include <memory>

namespace kelmora {

namespace {

constexpr const char *windowUrl = "qrc:/Kelmora/ui/app/AppWindow.qml";
constexpr const char *appUrl = "qrc:/Kelmora/ui/app/MyApp.qml";
// The logo of the login screen, which the auth gate shows without a stored
// session.
constexpr const char *loginLogo = "images/kelmorapos-logo.png";

// Starts compiling the file at `url` on the type loader's thread. The
// component belongs to the engine: see release().
QQmlComponent *loadAsync(QQmlEngine *engine, const char *url)
{
    return new QQmlComponent(engine, QUrl(QString::fromLatin1(url)), QQmlComponent::Asynchronous, engine);
}

// Lets go of a component of loadAsync(). One still loading is only deleted
// once its load has ended: deleted in the middle of it, the type loader's
// later progress report would reach a component that is gone.
void release(QQmlComponent *component)
{
    if (!component)
        return;
    if (!component->isLoading()) {
        component->deleteLater();
        return;
    }
    QObject::connect(component, &QQmlComponent::statusChanged, component, [component] {
        if (!component->isLoading())
            component->deleteLater();
    });
}

// Makes the item of the file at `path` and puts it in the window, above what
// the window already holds; the window owns it. Null when it could not be
// made.
QQuickItem *createContent(QQmlEngine *engine, QQuickWindow *window, QQmlComponent &component)
{
    QObject *object = component.beginCreate(engine->rootContext());
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item) {
        std::fprintf(stderr, "%s\n", qPrintable(component.isError() ? component.errorString()
                                                                   : QStringLiteral("%1 is not an item").arg(component.url().toString())));
        if (object)
            component.completeCreate();
        delete object;
        return nullptr;
    }
    // In the window before it completes, so that it takes the window's look
    // and its bindings to the parent hold from the start.
    item->setParent(window);
    item->setParentItem(window->contentItem());
    component.completeCreate();
    return item;
}

QQuickItem *createContent(QQmlEngine *engine, QQuickWindow *window, const char *path)
{
    QQmlComponent component(engine, QUrl(QString::fromLatin1(path)));
    return createContent(engine, window, component);
}

// KELMORA_SCREENSHOT=<file.png>: saves the app window once it has settled
// and quits (a look at the frame under a virtual display).
void scheduleScreenshot(QObject *root)
{
    const QString path = qEnvironmentVariable("KELMORA_SCREENSHOT");
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (path.isEmpty() || !window)
        return;
    QTimer::singleShot(1500, window, [window, path] {
        const bool saved = window->grabWindow().save(path);
        std::fprintf(stderr, "%s %s\n", saved ? "Saved" : "Could not save", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// KELMORA_EXIT_AFTER_FIRST_FRAME=1: quits as soon as the app window has
// drawn its first frame with MyApp in it (a start-up time measured from
// outside the process). Exit code 0 when that frame shows the login screen,
// 3 when it shows any other screen (a stored session was found, so the
// figure would not be the one wanted).
void scheduleExitAfterFirstFrame(QObject *root)
{
    auto *window = qobject_cast<QQuickWindow *>(root);
    if (qEnvironmentVariable("KELMORA_EXIT_AFTER_FIRST_FRAME") != QLatin1String("1") || !window)
        return;
    // The window may already be drawing the waiting screen: only a frame
    // whose scene was taken over after this point holds MyApp. The scene is
    // taken over while this thread waits, so the flag needs no more care.
    auto synced = std::make_shared<std::atomic_bool>(false);
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window, [synced] { synced->store(true); },
        static_cast<Qt::ConnectionType>(Qt::DirectConnection | Qt::SingleShotConnection));
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [window, synced] {
        if (!synced->load())
            return;
        auto *gate = window->findChild<QQuickItem *>(QStringLiteral("authGate"));
        auto *screen = gate ? gate->property("screen").value<QQuickItem *>() : nullptr;
        const bool login = screen && screen->objectName() == QLatin1String("loginScreen");
        if (!login)
            std::fprintf(stderr, "The first frame did not show the login screen\n");
        QCoreApplication::exit(login ? 0 : 3);
    });
    window->update();
}

} // namespace

QCoro::Task<void> restoreSession(std::shared_ptr<AuthProvider> auth)
{
    try {
        co_await auth->loadAuthData();
    } catch (...) {
        // A broken record or a failing store: no session, the login screen.
    }
}

AppFrame::AppFrame(QQmlEngine *engine, std::shared_ptr<AuthProvider> auth, QString apiBaseUrl,
                   QObject *parent)
    : QObject(parent), m_engine(engine), m_auth(std::move(auth)), m_apiBaseUrl(std::move(apiBaseUrl))
{
}

AppFrame::~AppFrame()
{
    // The content goes while the window still stands: left to the window's
    // own teardown, its bindings would run against a half-gone scene.
    delete m_content;
    delete m_waiting;
    releaseComponents();
}

void AppFrame::start()
{
    // Nothing here waits. The type loader's thread compiles the window and
    // MyApp while another thread reads the system's
    // fonts and this one restores the session, whose credential store
    // answers through the event loop. This thread must stay free meanwhile:
    // the type loader's thread has it set up each module it imports and
    // waits for that.
    m_windowComponent = loadAsync(m_engine, windowUrl);
    m_appComponent = loadAsync(m_engine, appUrl);
    for (QQmlComponent *component : {m_windowComponent.data(), m_appComponent.data()})
        connect(component, &QQmlComponent::statusChanged, this, &AppFrame::advance);
    m_fonts = std::async(std::launch::async, [] {
        loadIconFont();
        AssetImageProvider::preload(QString::fromLatin1(loginLogo));
    });
    QCoro::connect(restoreSession(m_auth), this, [this] {
        m_restored = true;
        advance();
    });
    // A component may be done already (an error found at once).
    QMetaObject::invokeMethod(this, &AppFrame::advance, Qt::QueuedConnection);
}

// Moves the start-up on as far as what is ready allows: the window with the
// waiting screen once compiled while the session is being restored, MyApp
// once the session is restored and MyApp compiled. (The gate's screen is
// compiled when MyApp is made: compiled ahead, it measured no faster.)
void AppFrame::advance()
{
    // (The components go with the engine.)
    if (m_done || !m_windowComponent || !m_appComponent)
        return;
    for (QQmlComponent *component : {m_windowComponent.data(), m_appComponent.data()}) {
        if (component->isError()) {
            std::fprintf(stderr, "%s\n", qPrintable(component->errorString()));
            fail();
            return;
        }
    }
    const bool appReady = m_appComponent->isReady();
    if (!m_window) {
        if (!m_windowComponent->isReady() || (m_restored && !appReady))
            return;
        if (m_fonts.valid())
            m_fonts.get();
        m_window.reset(m_windowComponent->create());
        auto *window = qobject_cast<QQuickWindow *>(m_window.get());
        if (!window)
            std::fprintf(stderr, "%s\n", qPrintable(m_windowComponent->errorString()));
        else if (!m_restored)
            m_waiting = createContent(m_engine, window, "qrc:/Kelmora/ui/app/WaitingScreen.qml");
        if (!window || (!m_restored && !m_waiting)) {
            fail();
            return;
        }
    }
    if (m_restored && appReady)
        showApp();
}

void AppFrame::releaseComponents()
{
    for (QPointer<QQmlComponent> *component : {&m_windowComponent, &m_appComponent}) {
        release(*component);
        *component = nullptr;
    }
}

void AppFrame::fail()
{
    m_done = true;
    emit appShown(false);
}

void AppFrame::showApp()
{
    m_done = true;
    Registry::instance()->setUp(m_auth, m_apiBaseUrl);
    auto *window = qobject_cast<QQuickWindow *>(m_window.get());
    // The look first, so that MyApp's screens are made with it.
    QMetaObject::invokeMethod(window, "showAppLook");
    m_content = createContent(m_engine, window, *m_appComponent);
    const bool made = m_content != nullptr;
    if (m_waiting) {
        m_waiting->setVisible(false);
        m_waiting->deleteLater();
    }
    releaseComponents();
    m_appShown = made;
    emit appShown(made);
}

bool loadIconFont()
{
    QFontDatabase::families();
    return QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/MaterialIcons-Regular.ttf")) >= 0;
}

void prepareToolkit()
{
    QGuiApplication::setApplicationName(QStringLiteral("kelmora-pos"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kelmora"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QCoro::Qml::registerTypes();
}

int runApplication(int argc, char *argv[])
{
    // The setting is checked before anything else starts.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    if (AppSettings::asksForHelp(arguments)) {
        const QCoreApplication named(argc, argv); // names the program on the usage line
        std::fputs(qPrintable(AppSettings::helpText()), stdout);
        return 0;
    }
    QString error;
    if (!AppSettings::configure(arguments, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    http::setRequestTimeoutMs(AppSettings::requestTimeoutSeconds() * 1000);

    // QApplication rather than QGuiApplication: the print/share service
    // opens the system's print dialog, a widget.
    QApplication app(argc, argv);
    prepareToolkit();

    auto store = std::make_shared<KeychainPreferencesStore>(
        QStringLiteral("Kelmora POS"), QStringList{QString::fromLatin1(AuthProvider::storageKey)});
    auto auth = StateObject::create<AuthProvider>(store, AppSettings::apiBaseUrl());
    // The sales that wait on this till, in the journal of the app's data
    // folder; sent once the session allows (restored, or after a login).
    auto waitingSales = StateObject::create<WaitingSalesProvider>(auth.get(), AppSettings::apiBaseUrl(),
                                                                  WaitingSalesProvider::openAppJournal());
    Registry::instance()->setWaitingSales(waitingSales);

    int code = 1;
    {
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        QObject::connect(&engine, &QQmlEngine::quit, &app, &QCoreApplication::quit);

        AppFrame frame(&engine, auth, AppSettings::apiBaseUrl());
        QObject::connect(&frame, &AppFrame::appShown, &app, [&frame](bool ok) {
            if (!ok) {
                QCoreApplication::exit(1);
            } else {
                scheduleScreenshot(frame.appWindow());
                scheduleExitAfterFirstFrame(frame.appWindow());
            }
        });
        frame.start();
        code = app.exec();
    }

    // Let go of the object graph while deferred deletions can still run.
    Registry::instance()->tearDown();
    Registry::instance()->setWaitingSales(nullptr);
    waitingSales.reset();
    auth.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return code;
}

} // namespace kelmora
