#include "test_app_context.h"

#include "coro_test.h"

#include "core/app_settings.h"
#include "core/date_time.h"
#include "core/json.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "ui/app/registry.h"

#include <QCoro/QCoroQml>
#include <QQmlEngine>

namespace kelmora::test {

TestAppContext *TestAppContext::instance()
{
    static TestAppContext *context = new TestAppContext();
    return context;
}

void TestAppContext::setUp(const QString &apiBaseUrl)
{
    Registry::instance()->tearDown();
    AppSettings::setApiBaseUrl(apiBaseUrl);
    m_store = std::make_shared<MemoryPreferencesStore>();
    m_auth = StateObject::create<AuthProvider>(m_store, apiBaseUrl);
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
    m_store->setValue(QString::fromLatin1(AuthProvider::storageKey), json::dump(record));
    const Outcome<bool> restored = await(m_auth->loadAuthData());
    Registry::instance()->setUp(m_auth, apiBaseUrl);
    return restored.value.value_or(false);
}

void TestAppContext::stop()
{
    Registry::instance()->tearDown();
}

void registerAppContextTypes()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QCoro::Qml::registerTypes();
    qmlRegisterSingletonType<TestAppContext>("Kelmora.Test", 1, 0, "TestApp",
                                             [](QQmlEngine *, QJSEngine *) -> QObject * {
                                                 auto *context = TestAppContext::instance();
                                                 QJSEngine::setObjectOwnership(context, QJSEngine::CppOwnership);
                                                 return context;
                                             });
}

} // namespace kelmora::test
