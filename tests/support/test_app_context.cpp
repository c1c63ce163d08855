/*
 * Runs the app's real objects inside the test process, through one instance shared by C++ and QML.
 * Both start paths end the previous app, then build an emptied store, an AuthProvider on it and,
 * if a journal folder is set, a waiting-sales provider, before the registry is set up around the
 * session. restart() keeps the stored preferences and goes through AppFrame instead. The store and
 * session outlive stop(), so hasStoredSession() still answers after it.
 */
#include "test_app_context.h"

#include "coro_test.h"

#include "core/app_settings.h"
#include "core/date_time.h"
#include "core/json.h"
#include "platform/keychain_preferences_store.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/waiting_sales_provider.h"
#include "storage/sale_journal.h"
#include "ui/app/application.h"
#include "ui/app/registry.h"

#include <QCoro/QCoroQml>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kelmora::test {
namespace {

QString keychainService() { return qEnvironmentVariable("KELMORA_TEST_KEYCHAIN_SERVICE"); }

} // namespace

TestAppContext *TestAppContext::instance()
{
    static TestAppContext *context = new TestAppContext();
    return context;
}

TestAppContext::~TestAppContext() = default;

bool TestAppContext::usesKeychain() const { return !keychainService().isEmpty(); }

std::shared_ptr<PreferencesStore> TestAppContext::openStore() const
{
    // With the keychain each call makes a new object, and the records persist in the keyring
    // service rather than in the process.
    if (usesKeychain())
        return std::make_shared<KeychainPreferencesStore>(
            keychainService(), QStringList{QString::fromLatin1(AuthProvider::storageKey)});
    // Memory outlives a restart only by being the same object.
    return m_store ? m_store : std::make_shared<MemoryPreferencesStore>();
}

void TestAppContext::endApp()
{
    // The window goes first, while the registry objects its QML may use still exist. The session
    // must outlive this function: the waiting-sales provider was built on a raw pointer to it, so
    // callers replace m_auth only afterwards.
    m_frame.reset();
    Registry::instance()->tearDown();
    Registry::instance()->setWaitingSales(nullptr);
    m_waitingSales.reset();
}

void TestAppContext::setUp(const QString &apiBaseUrl)
{
    endApp();
    AppSettings::setApiBaseUrl(apiBaseUrl);
    // openStore() would hand back the previous memory store with its records, so a fresh start
    // makes its own. A keychain outlives the process and has to be cleared instead, before a
    // session is built on it.
    m_store = usesKeychain() ? openStore() : std::make_shared<MemoryPreferencesStore>();
    if (usesKeychain())
        await(m_store->clear());
    m_auth = StateObject::create<AuthProvider>(m_store, apiBaseUrl);
    if (m_journalDir) {
        // The file name is the same on each start, so sales journalled before are found again
        // until the folder is replaced or dropped.
        auto journal = std::make_shared<SaleJournal>(m_journalDir->filePath(QString::fromLatin1(SaleJournal::fileName)));
        m_waitingSales = StateObject::create<WaitingSalesProvider>(m_auth.get(), apiBaseUrl, std::move(journal));
        Registry::instance()->setWaitingSales(m_waitingSales);
    }
}

void TestAppContext::keepSalesInJournal(const QList<int> &retryDelaysMs)
{
    // Saved only on the first call since stop(). After calls with {10} and then {20}, stop() still
    // restores the original delays, not {10}.
    if (!m_journalDir)
        m_defaultRetryDelays = WaitingSalesProvider::retryDelaysMs();
    m_journalDir = std::make_unique<QTemporaryDir>();
    WaitingSalesProvider::setRetryDelaysMs(retryDelaysMs);
}

void TestAppContext::start(const QString &apiBaseUrl)
{
    setUp(apiBaseUrl);
    Registry::instance()->setUp(m_auth, apiBaseUrl);
}

bool TestAppContext::startLoggedIn(const QString &apiBaseUrl, const QString &userId,
                                   const QString &organizationId)
{
    setUp(apiBaseUrl);
    Json record = Json::object();
    record["token"] = "test-token";
    record["userId"] = userId.toStdString();
    record["organizationId"] = organizationId.toStdString();
    record["expiryDate"] = DateTime::nowLocal().addSecs(3600).toIsoString().toStdString();
    // A failed write returns with the registry still torn down; a failed restore below still sets
    // it up, with a session that was not restored.
    if (await(m_store->write(QString::fromLatin1(AuthProvider::storageKey), json::dump(record))).failed())
        return false;
    const Outcome<bool> restored = await(m_auth->loadAuthData());
    Registry::instance()->setUp(m_auth, apiBaseUrl);
    return restored.value.value_or(false);
}

bool TestAppContext::restart(const QString &apiBaseUrl)
{
    endApp();
    m_auth.reset();
    // The engine is known once QML has used TestApp, and the QPointer turns null when it is
    // destroyed. The old app has already ended when this returns false.
    if (!m_engine)
        return false;
    AppSettings::setApiBaseUrl(apiBaseUrl);
    m_store = openStore();
    m_auth = StateObject::create<AuthProvider>(m_store, apiBaseUrl);
    m_frame = std::make_unique<AppFrame>(m_engine, m_auth, apiBaseUrl);
    // Connected before start(), so an appShown emitted during start() is not missed.
    connect(m_frame.get(), &AppFrame::appShown, this, &TestAppContext::appShown);
    m_frame->start();
    return true;
}

void TestAppContext::stop()
{
    endApp();
    if (m_journalDir) {
        // Removes the folder and its journal, after endApp() has let go of the provider using it.
        m_journalDir.reset();
        WaitingSalesProvider::setRetryDelaysMs(m_defaultRetryDelays);
    }
    AppSettings::setReceiptPrinter(std::nullopt);
}

bool TestAppContext::setReceiptPrinter(const QString &url)
{
    if (url.isEmpty()) {
        AppSettings::setReceiptPrinter(std::nullopt);
        return true;
    }
    QString error;
    const auto printer = ReceiptPrinterSetting::parse(url, 58, &error);
    // A refused URL passes an empty setting here, so it also removes the printer set before.
    AppSettings::setReceiptPrinter(printer);
    return printer.has_value();
}

bool TestAppContext::saveScreenshot(QObject *item, const QString &name) const
{
    const QString folder = qEnvironmentVariable("KELMORA_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    auto *quickItem = qobject_cast<QQuickItem *>(item);
    // Accepts an item or a window; an item not yet placed in a window gives null and so false.
    QQuickWindow *window = quickItem ? quickItem->window() : qobject_cast<QQuickWindow *>(item);
    if (!window || !QDir().mkpath(folder))
        return false;
    // Ripples, dimming and dialogs' openings end first.
    QTest::qWait(500);
    return window->grabWindow().save(QDir(folder).filePath(name + QStringLiteral(".png")), "PNG");
}

bool TestAppContext::hasStoredSession() const
{
    if (!m_store)
        return false;
    // A failed read counts as no stored session.
    return await(m_store->contains(QString::fromLatin1(AuthProvider::storageKey))).value.value_or(false);
}

QObject *TestAppContext::appWindow() const
{
    return m_frame ? m_frame->appWindow() : nullptr;
}

void registerAppContextTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QCoro::Qml::registerTypes();
    qmlRegisterSingletonType<TestAppContext>("Kelmora.Test", 1, 0, "TestApp",
                                             [](QQmlEngine *engine, QJSEngine *) -> QObject * {
                                                 auto *context = TestAppContext::instance();
                                                 context->setEngine(engine);
                                                 // The engine would otherwise own the singleton and
                                                 // delete it on shutdown, leaving instance() with a
                                                 // dangling pointer for the next engine.
                                                 QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
                                                 return context;
                                             });
}

} // namespace kelmora::test
