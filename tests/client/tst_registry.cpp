#include "coro_test.h"
#include "log_capture.h"
#include "scripted_http_server.h"
#include "session_fixture.h"

#include "providers/customer_provider.h"
#include "providers/dashboard_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "services/api_service.h"
#include "ui/app/object_graph.h"
#include "ui/app/registry.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

const QByteArray loginAnswer = R"({"token":"t2","userId":"u-2","organizationId":"o-2","expiresIn":600})";
const QByteArray twoCustomers =
    R"({"data":[{"_id":"c1","organizationId":"o","name":"Ann"},{"_id":"c2","organizationId":"o","name":"Bo"}]})";

// A state object of the test's own, made from the ApiService: one request
// per load, following the keepAlive rule.
class Loader : public StateObject
{
public:
    explicit Loader(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}
    QCoro::Task<void> load()
    {
        auto self = keepAlive();
        auto api = m_api;
        m_loading = true;
        notifyListeners();
        const std::optional<Json> answer = co_await api->get("customers");
        m_items = answer ? int((*answer)["data"].size()) : -1;
        m_loading = false;
        notifyListeners();
    }
    int items() const { return m_items; }

private:
    std::shared_ptr<ApiService> m_api;
    bool m_loading = false;
    int m_items = 0;
};

} // namespace

class TestRegistry : public QObject
{
    Q_OBJECT

    ScriptedHttpServer m_server;
    QString apiBase() const { return m_server.baseUrl() + "/api/v1"; }

private slots:
    void init() { m_server.clear(); }
    void cleanup()
    {
        Registry::instance()->tearDown();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void entriesAreMadeLazilyFromTheirSources()
    {
        SessionFixture session(apiBase());
        Registry &registry = *Registry::instance();
        registry.setUp(session.auth, apiBase());

        QVERIFY(!registry.peek<ApiService>());
        QCOMPARE(registry.get<AuthProvider>(), session.auth);

        auto products = registry.get<ProductProvider>();
        QVERIFY(products);
        QVERIFY(registry.peek<ProductRepository>());
        QVERIFY(registry.peek<ApiService>());
        QCOMPARE(products->repository(), registry.peek<ProductRepository>());
        QVERIFY(!registry.peek<CustomerRepository>());
        QVERIFY(!registry.peek<SalesProvider>());
        QVERIFY(!registry.peek<DashboardProvider>());

        // The same object on every lookup until it is replaced.
        QCOMPARE(registry.get<ProductProvider>(), products);
        QCOMPARE(registry.productProvider(), products.get());
    }

    // Every notification of the session (here a failed login and a logout)
    // replaces each object that has been made, 2 to 9, with a new one.
    void sessionNotificationsReplaceTheMadeObjects()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("t1"));
        Registry &registry = *Registry::instance();
        registry.setUp(session.auth, apiBase());

        auto api = registry.get<ApiService>();
        auto productRepo = registry.get<ProductRepository>();
        auto transactionRepo = registry.get<TransactionRepository>();
        auto products = registry.get<ProductProvider>();
        auto customers = registry.get<CustomerProvider>();
        auto sales = registry.get<SalesProvider>();
        auto dashboard = registry.get<DashboardProvider>();
        QVERIFY(registry.peek<CustomerRepository>());

        QSignalSpy replaced(&registry, &Registry::objectsChanged);
        int oldProviderNotified = 0;
        products->addListener([&] { ++oldProviderNotified; });

        m_server.reply("POST", "/api/v1/auth/login", Response::json(401, R"({"message":"no"})"));
        QVERIFY(await(session.auth->login("a", "bbbbbb")).failed());
        QCOMPARE(replaced.count(), 2); // notified twice by a failed login

        QVERIFY(registry.peek<ApiService>() != api);
        QVERIFY(registry.peek<ProductRepository>() != productRepo);
        QVERIFY(registry.peek<TransactionRepository>() != transactionRepo);
        QVERIFY(registry.peek<ProductProvider>() != products);
        QVERIFY(registry.peek<CustomerProvider>() != customers);
        QVERIFY(registry.peek<SalesProvider>() != sales);
        QVERIFY(registry.peek<DashboardProvider>() != dashboard);
        QCOMPARE(registry.get<AuthProvider>(), session.auth);
        // New objects are made from the new ones above them.
        QCOMPARE(registry.peek<ProductProvider>()->repository(), registry.peek<ProductRepository>());

        // The replaced state objects are disposed: nobody hears them.
        for (StateObject *old : std::initializer_list<StateObject *>{products.get(), customers.get(), sales.get(),
                                                                    dashboard.get()})
            QVERIFY(old->isDisposed());
        products->notifyListeners();
        QCOMPARE(oldProviderNotified, 0);

        // The old objects go once the last holder lets go.
        QPointer<ProductProvider> gone(products.get());
        products.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(gone.isNull());

        session.auth->startLogout();
        QCOMPARE(replaced.count(), 3);
    }

    void logoutAndLoginGiveFreshEmptyState()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("t1"));
        Registry &registry = *Registry::instance();
        registry.setUp(session.auth, apiBase());

        m_server.reply("GET", "/api/v1/customers", Response::json(200, twoCustomers));
        auto first = registry.get<CustomerProvider>();
        await(first->fetchCustomers());
        QCOMPARE(first->customers().size(), 2);

        session.auth->startLogout();
        m_server.reply("POST", "/api/v1/auth/login", Response::json(200, loginAnswer));
        QVERIFY(!await(session.auth->login("a", "bbbbbb")).failed());

        auto second = registry.get<CustomerProvider>();
        QVERIFY(second != first);
        QVERIFY(second->customers().isEmpty());
        QVERIFY(!second->isLoading());
        auto dashboard = registry.get<DashboardProvider>();
        QCOMPARE(dashboard->todaysSales(), 0.0);
    }

    // A load still waiting for its answer when the session logs out: the old
    // provider is replaced and dropped by the registry, the answer arrives
    // later, the load finishes on the old object without touching freed
    // memory, and its notifications reach no one.
    void inFlightLoadOnAReplacedProviderEndsQuietly()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("t1"));
        Registry &registry = *Registry::instance();
        registry.setUp(session.auth, apiBase());

        m_server.reply("GET", "/api/v1/customers", Response::json(200, twoCustomers).heldUntilReleased());
        auto *old = registry.get<CustomerProvider>().get();
        QPointer<CustomerProvider> watch(old);
        int heard = 0;
        old->addListener([&] { ++heard; });
        QSignalSpy changed(old, &StateObject::changed);

        bool finished = false;
        QCoro::connect(old->fetchCustomers(), this, [&] { finished = true; });
        QVERIFY(m_server.waitForRequests(1));
        QCOMPARE(heard, 1); // "loading" went out before the swap

        session.auth->startLogout();
        QVERIFY(registry.peek<CustomerProvider>().get() != old);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!watch.isNull()); // the running load still holds it

        m_server.release();
        QTRY_VERIFY(finished);
        QCOMPARE(heard, 1);
        QCOMPARE(changed.count(), 1);
        QVERIFY(registry.peek<CustomerProvider>()->customers().isEmpty());
        QTRY_VERIFY(watch.isNull()); // and it is gone once the load is over
    }

    // The same with the generic graph and a provider of the test's own, a
    // 401 answer arriving after the swap: it still logs out (through the
    // session, which lives on), and the dropped ApiService is not touched.
    void graphKeepsRunningOperationsSafe()
    {
        SessionFixture session(apiBase());
        QVERIFY(session.restore("t1"));
        ObjectGraph graph;
        graph.give<AuthProvider>(session.auth);
        graph.define<ApiService, AuthProvider>([this](std::shared_ptr<AuthProvider> auth) {
            return std::make_shared<ApiService>(auth.get(), apiBase());
        });
        graph.define<Loader, ApiService>([](std::shared_ptr<ApiService> api) {
            return StateObject::create<Loader>(api);
        });
        int rounds = 0;
        graph.setOnReplaced([&] { ++rounds; });

        m_server.reply("GET", "/api/v1/customers", Response::json(401, "{}").heldUntilReleased());
        std::weak_ptr<ApiService> oldApi = graph.get<ApiService>();
        std::weak_ptr<Loader> oldLoader = graph.get<Loader>();
        auto running = oldLoader.lock()->load();
        QVERIFY(m_server.waitForRequests(1));

        m_server.reply("POST", "/api/v1/auth/login", Response::json(200, loginAnswer));
        QVERIFY(!await(session.auth->login("a", "bbbbbb")).failed());
        QCOMPARE(rounds, 1);
        QVERIFY(!oldLoader.expired()); // its load still runs, holding it
        QVERIFY(session.auth->isAuth());

        m_server.release();
        QTRY_VERIFY(running.isReady());
        QVERIFY(oldLoader.expired()); // let go once its load was over
        QVERIFY(oldApi.expired());
        QVERIFY(!session.auth->isAuth()); // the late 401 logged out
        QCOMPARE(rounds, 2);
        QVERIFY(graph.peek<Loader>()->items() == 0);
    }
};

QTEST_MAIN(TestRegistry)
#include "tst_registry.moc"
