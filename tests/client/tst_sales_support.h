#pragma once

// Shared fixtures of the customer and sales tests: a real ApiService talking
// HTTP to the scripted server on 127.0.0.1, the new-sale screen's object
// graph around it, and a way to wait for a coroutine while keeping whatever
// it threw.

#include "core/errors.h"
#include "core/json.h"
#include "core/state_object.h"
#include "core/transient_messages.h"
#include "models/transaction.h"
#include "coro_test.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "repositories/customer_repository.h"
#include "repositories/product_repository.h"
#include "repositories/transaction_repository.h"
#include "scripted_http_server.h"
#include "services/api_service.h"
#include "session_fixture.h"
#include "ui/screens/sales/sales_screen_state.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace kelmora::test {

// `expected` empty: `actual` must be empty too; else `actual` starts with it.
inline bool startsAs(const QString &actual, const QString &expected)
{
    return expected.isEmpty() ? actual.isEmpty() : actual.startsWith(expected);
}

// ScriptedHttpServer + session + ApiService under <server>/api/v1.
struct Backend
{
    ScriptedHttpServer server;
    QString apiBaseUrl = server.baseUrl() + QStringLiteral("/api/v1");
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<AuthProvider> auth = StateObject::create<AuthProvider>(store, apiBaseUrl);
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(auth.get(), apiBaseUrl);

    static QString path(const QString &endpoint) { return QStringLiteral("/api/v1/") + endpoint; }

    void reply(const QByteArray &method, const QString &endpoint, int status, const QByteArray &body)
    {
        server.reply(method, path(endpoint), Response::json(status, body));
    }

    // Logs the session in as `userId` through the real login request.
    bool logIn(const QString &userId)
    {
        server.reply("POST", path(QStringLiteral("auth/login")),
                     Response::json(200, QStringLiteral(R"({"token":"tok-1","userId":"%1",)"
                                                        R"("organizationId":"org-1","expiresIn":3600})")
                                             .arg(userId)
                                             .toUtf8()));
        const auto outcome = await(auth->login(QStringLiteral("clerk"), QStringLiteral("pw")));
        server.clear();
        return outcome.finished && !outcome.error && auth->userId() == userId;
    }
};

// The sales state over a real repository and API client. Its list model is
// checked against the model rules at every change (a breach aborts the test).
struct SalesFixture
{
    Backend backend;
    std::shared_ptr<TransactionRepository> repository = std::make_shared<TransactionRepository>(backend.api);
    std::shared_ptr<SalesProvider> provider = StateObject::create<SalesProvider>(backend.auth.get(), repository);
    QAbstractItemModelTester modelTester{provider->transactionsModel(),
                                         QAbstractItemModelTester::FailureReportingMode::Fatal};
};

// The new-sale screen's real object graph around a scripted server: a
// session (logged in unless asked otherwise), the API client, the product,
// customer and sales state objects, and the screen's state connected to
// them. Every transient message is taken down as it is shown and ended at
// once, so the next one follows.
struct SalesScreenFixture
{
    using Look = TransientMessages::Look;

    ScriptedHttpServer server;
    QString base = server.baseUrl() + "/api/v1";
    SessionFixture session{base};
    std::shared_ptr<ApiService> api;
    std::shared_ptr<ProductProvider> products;
    std::shared_ptr<CustomerProvider> customers;
    std::shared_ptr<SalesProvider> sales;
    QPointer<SalesScreenState> state = new SalesScreenState;
    QStringList shown;
    QList<Look> looks;
    QMetaObject::Connection shownConnection;
    // The screen's list models, checked against the model rules at every
    // change (a breach aborts the test).
    std::vector<std::unique_ptr<QAbstractItemModelTester>> modelTesters;

    explicit SalesScreenFixture(bool loggedIn = true)
    {
        if (loggedIn)
            session.restore("test-token");
        api = std::make_shared<ApiService>(session.auth.get(), base);
        products = StateObject::create<ProductProvider>(std::make_shared<ProductRepository>(api));
        customers = StateObject::create<CustomerProvider>(std::make_shared<CustomerRepository>(api));
        sales = StateObject::create<SalesProvider>(session.auth.get(), std::make_shared<TransactionRepository>(api));
        state->setProductProvider(products.get());
        state->setCustomerProvider(customers.get());
        state->setSalesProvider(sales.get());
        state->setAuthProvider(session.auth.get());
        for (QAbstractItemModel *model : std::initializer_list<QAbstractItemModel *>{
                     state->cart(), products->productsModel(), customers->customersModel()})
            modelTesters.push_back(std::make_unique<QAbstractItemModelTester>(
                    model, QAbstractItemModelTester::FailureReportingMode::Fatal));
        TransientMessages::instance()->clear();
        shownConnection = QObject::connect(TransientMessages::instance(), &TransientMessages::messageShown,
                                           [this](const QString &text, Look look) {
                                               shown << text;
                                               looks << look;
                                               QMetaObject::invokeMethod(
                                                       TransientMessages::instance(),
                                                       [] { TransientMessages::instance()->dismissCurrent(); },
                                                       Qt::QueuedConnection);
                                           });
    }
    ~SalesScreenFixture()
    {
        // Stock updates run on by themselves: let their answers land before
        // the server goes away.
        QTest::qWait(200);
        QObject::disconnect(shownConnection);
        modelTesters.clear();
        delete state.data();
        TransientMessages::instance()->clear();
    }
    SalesScreenFixture(const SalesScreenFixture &) = delete;
    SalesScreenFixture &operator=(const SalesScreenFixture &) = delete;

    void loadProducts(const Json &list)
    {
        server.reply("GET", "/api/v1/products", Response::json(200, json::dumpUtf8(Json{{"data", list}})));
        await(products->fetchProducts({.isNewSearchOrFilter = true}));
    }

    // Texts of the messages shown so far, once they have all come through.
    QStringList messages()
    {
        if (!QTest::qWaitFor([] { return TransientMessages::instance()->pendingCount() == 0; }))
            qWarning("messages still waiting");
        return shown;
    }
    // Waits for `count` messages.
    bool waitForMessages(int count)
    {
        return QTest::qWaitFor([&] { return shown.size() >= count; }, 15000);
    }
    Look lastLook() const { return looks.isEmpty() ? Look::Default : looks.last(); }
    void clearShown()
    {
        shown.clear();
        looks.clear();
    }

    QList<RecordedRequest> requestsTo(const QByteArray &method, const QString &path) const
    {
        QList<RecordedRequest> out;
        for (const auto &request : server.requests())
            if (request.method == method && request.path == path)
                out << request;
        return out;
    }
};

// The ids of a list of sales, "-" for a sale without one.
inline QStringList saleIdsOf(const QList<Transaction> &list)
{
    QStringList out;
    for (const Transaction &t : list)
        out << t.id().value_or("-");
    return out;
}

// Records (isLoading, errorMessage) at every notification of a provider.
template<class Provider>
struct NotificationLog
{
    struct Entry
    {
        bool isLoading;
        std::optional<QString> errorMessage;
    };
    QList<Entry> entries;

    explicit NotificationLog(Provider &provider)
    {
        provider.addListener([this, &provider] {
            entries.append({provider.isLoading(), provider.errorMessage()});
        });
    }
};

} // namespace kelmora::test
