#pragma once

// The catalogue's test bench: the real ApiService talking HTTP to the
// scripted server on 127.0.0.1, the product repository on it and a product
// provider owned the way the app owns it.

#include "core/errors.h"
#include "core/json.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "providers/product_provider.h"
#include "repositories/product_repository.h"
#include "coro_test.h"
#include "scripted_http_server.h"
#include "services/api_service.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QTimer>

#include <exception>
#include <memory>
#include <optional>

namespace kelmora::test {

// How a coroutine ended: its exception, if any.
struct Ended
{
    bool finished = false;
    std::exception_ptr error;
    QString errorText() const { return error ? kelmora::errorText(error) : QString(); }
};

// Runs the event loop until `task` ends; `sink` receives its result.
template<class T, class Sink>
Ended awaitInto(QCoro::Task<T> task, Sink sink)
{
    auto out = await(std::move(task));
    if constexpr (!std::is_void_v<T>) {
        if (out.value)
            sink(std::move(*out.value));
    } else {
        (void)sink;
    }
    return Ended{out.finished, out.error};
}

inline Ended awaitDone(QCoro::Task<void> task)
{
    return awaitInto(std::move(task), [] {});
}

// A product object as the back end sends it.
inline Json productJson(const QString &id, const QString &name = QString(), qint64 stock = 5)
{
    Json p = Json::object();
    p["_id"] = id.toStdString();
    p["name"] = (name.isEmpty() ? QStringLiteral("Product ") + id : name).toStdString();
    p["price"] = 2.5;
    p["stock"] = stock;
    p["organizationId"] = "org-1";
    p["images"] = Json::parse(R"([{"url":"http://img/a.png","isPrimary":true}])");
    return p;
}

// {"data":[n products with ids <prefix>1 .. <prefix>n]}
inline QByteArray page(int n, const QString &prefix)
{
    Json data = Json::array();
    for (int i = 1; i <= n; ++i)
        data.push_back(productJson(prefix + QString::number(i)));
    Json body = Json::object();
    body["data"] = data;
    return json::dumpUtf8(body);
}

inline QByteArray wrapData(const Json &inner)
{
    Json body = Json::object();
    body["data"] = inner;
    return json::dumpUtf8(body);
}

inline QStringList idsOf(const QList<Product> &products)
{
    QStringList ids;
    for (const Product &p : products)
        ids << p.idText();
    return ids;
}

struct Catalogue
{
    ScriptedHttpServer server;
    QString apiBaseUrl = server.baseUrl() + QStringLiteral("/api/v1");
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<AuthProvider> auth = StateObject::create<AuthProvider>(store, apiBaseUrl);
    std::shared_ptr<ApiService> api = std::make_shared<ApiService>(auth.get(), apiBaseUrl);
    std::shared_ptr<ProductRepository> repository = std::make_shared<ProductRepository>(api);
    std::shared_ptr<ProductProvider> provider = StateObject::create<ProductProvider>(repository);
    int notifications = 0;

    Catalogue()
    {
        provider->addListener([this] { ++notifications; });
    }

    static QString path(const QString &endpoint) { return QStringLiteral("/api/v1/") + endpoint; }

    void reply(const QByteArray &method, const QString &endpoint, int status, const QByteArray &body)
    {
        server.reply(method, path(endpoint), Response::json(status, body));
    }
    void replyHeld(const QByteArray &method, const QString &endpoint, int status,
                   const QByteArray &body)
    {
        server.reply(method, path(endpoint), Response::json(status, body).heldUntilReleased());
    }

    // A first page of `n` products loaded through a new listing.
    bool loadFirstPage(int n, const QString &prefix = QStringLiteral("p"))
    {
        reply("GET", QStringLiteral("products"), 200, page(n, prefix));
        const Ended end = awaitDone(provider->fetchProducts({.isNewSearchOrFilter = true}));
        return end.finished && !end.error && provider->products().size() == n;
    }
};

} // namespace kelmora::test
