#pragma once

// Shared fixture of the customer and sales tests: a real ApiService talking
// HTTP to the scripted server on 127.0.0.1, and a way to wait for a
// coroutine while keeping whatever it threw.

#include "core/errors.h"
#include "core/json.h"
#include "core/state_object.h"
#include "models/transaction.h"
#include "coro_test.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/sales_provider.h"
#include "repositories/transaction_repository.h"
#include "scripted_http_server.h"
#include "services/api_service.h"

#include <QAbstractItemModelTester>
#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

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
