/*
 * Wires the app's services and state objects into the graph and hands them to QML as plain
 * pointers. setUp() stores factories only; the first read of a property goes through forQml() and
 * makes the object with whatever it depends on. When the graph has replaced objects,
 * objectsChanged() makes the bindings read their properties again and pick up the new pointers.
 */
#include "ui/app/registry.h"

#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/dashboard_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "providers/waiting_sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"

namespace kelmora {

Registry::Registry(QObject *parent) : QObject(parent)
{
    m_graph.setOnReplaced([this] { emit objectsChanged(); });
}

Registry *Registry::instance()
{
    static Registry *registry = new Registry();
    return registry;
}

Registry *Registry::create(QQmlEngine *, QJSEngine *)
{
    Registry *registry = instance();
    // A singleton returned from create() would otherwise belong to the engine, which would delete
    // it while C++ still uses it.
    QJSEngine::setObjectOwnership(registry, QJSEngine::CppOwnership);
    return registry;
}

void Registry::setUp(std::shared_ptr<AuthProvider> auth, const QString &apiBaseUrl)
{
    // Lookups stop at the first entry of a type, so entries left from an earlier set-up would hide
    // the ones declared below.
    m_graph.clear();
    using std::shared_ptr;

    // 1: the session of the run.
    m_graph.give<AuthProvider>(std::move(auth));
    // 2: the REST client, bound to the session.
    m_graph.define<ApiService, AuthProvider>([apiBaseUrl](shared_ptr<AuthProvider> auth) {
        // The client gets a plain pointer rather than a share, so the session has to outlive it.
        return std::make_shared<ApiService>(auth.get(), apiBaseUrl);
    });
    // 3-5: one repository per resource.
    m_graph.define<ProductRepository, ApiService>(
        [](shared_ptr<ApiService> api) { return std::make_shared<ProductRepository>(api); });
    m_graph.define<CustomerRepository, ApiService>(
        [](shared_ptr<ApiService> api) { return std::make_shared<CustomerRepository>(api); });
    m_graph.define<TransactionRepository, ApiService>(
        [](shared_ptr<ApiService> api) { return std::make_shared<TransactionRepository>(api); });
    // 6-9: the state objects.
    m_graph.define<ProductProvider, ProductRepository>([](shared_ptr<ProductRepository> repository) {
        return StateObject::create<ProductProvider>(repository);
    });
    m_graph.define<CustomerProvider, CustomerRepository>([](shared_ptr<CustomerRepository> repository) {
        return StateObject::create<CustomerProvider>(repository);
    });
    // AuthProvider is listed as well as the repository because the factory uses it directly.
    // m_waitingSales is read when the factory runs, not during setUp(), so a SalesProvider that
    // already exists keeps the pointer it was made with.
    m_graph.define<SalesProvider, TransactionRepository, AuthProvider>(
        [this](shared_ptr<TransactionRepository> repository, shared_ptr<AuthProvider> auth) {
            return StateObject::create<SalesProvider>(auth.get(), repository, m_waitingSales.get());
        });
    m_graph.define<DashboardProvider, ApiService>(
        [](shared_ptr<ApiService> api) { return StateObject::create<DashboardProvider>(api); });

    m_setUp = true;
    emit objectsChanged();
}

void Registry::tearDown()
{
    m_graph.clear();
    // Cleared before the signal, as bindings re-read isSetUp while it is being emitted.
    m_setUp = false;
    emit objectsChanged();
}

void Registry::setWaitingSales(std::shared_ptr<WaitingSalesProvider> waitingSales)
{
    m_waitingSales = std::move(waitingSales);
    if (m_waitingSales)
        QJSEngine::setObjectOwnership(m_waitingSales.get(), QJSEngine::CppOwnership);
    emit objectsChanged();
}

WaitingSalesProvider *Registry::waitingSales() const
{
    return m_waitingSales.get();
}

// The temporary shared_ptr ends here; the graph's entry keeps the object alive, so the pointer
// holds until that entry is replaced or cleared. Without an entry the result is null.
template<class T>
T *Registry::forQml()
{
    T *object = m_graph.get<T>().get();
    if (object)
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    return object;
}

AuthProvider *Registry::authProvider()
{
    return forQml<AuthProvider>();
}

ProductProvider *Registry::productProvider()
{
    return forQml<ProductProvider>();
}

CustomerProvider *Registry::customerProvider()
{
    return forQml<CustomerProvider>();
}

SalesProvider *Registry::salesProvider()
{
    return forQml<SalesProvider>();
}

DashboardProvider *Registry::dashboardProvider()
{
    return forQml<DashboardProvider>();
}

} // namespace kelmora
