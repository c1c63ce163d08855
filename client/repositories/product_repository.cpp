#include "repositories/product_repository.h"

#include "core/console_log.h"
#include "core/errors.h"

namespace kelmora {

namespace {

// The `data` member of an answer, or nullptr when the answer has none (not an
// object, no such key, or nothing after a 401).
const Json *dataOf(const std::optional<Json> &answer)
{
    if (!answer || !answer->is_object())
        return nullptr;
    auto it = answer->find("data");
    return it == answer->end() ? nullptr : &*it;
}

} // namespace

ProductRepository::ProductRepository(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}

// Each coroutine copies the API client's pointer into its frame before the
// first suspension and never touches `this` afterwards: the repository may be
// replaced while a request is in flight.

QCoro::Task<QList<Product>> ProductRepository::getAllProducts(ApiService::QueryParams queryParams)
{
    auto api = m_api;
    const std::optional<Json> answer = co_await api->get(QStringLiteral("products"),
                                                         std::move(queryParams));
    const Json *data = dataOf(answer);
    if (!data)
        throw AppException(QStringLiteral("Failed to load products: Invalid response format"));
    if (!data->is_array())
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>' of 'data'")
                            .arg(json::typeName(*data)));
    QList<Product> products;
    products.reserve(qsizetype(data->size()));
    for (const Json &item : *data)
        products.append(Product::fromJson(item));
    co_return products;
}

QCoro::Task<Product> ProductRepository::addProduct(Product product)
{
    auto api = m_api;
    const std::optional<Json> answer = co_await api->post(QStringLiteral("products"), product.toJson());
    console::print(QStringLiteral("Update Product ") + json::displayText(answer.value_or(Json())));
    const Json *data = dataOf(answer);
    if (!data)
        throw AppException(QStringLiteral("Failed to add product: Invalid response format"));
    co_return Product::fromJson(json::requireObject(*data, "data"));
}

QCoro::Task<Product> ProductRepository::updateProduct(Product product)
{
    if (!product.id())
        throw AppException(QStringLiteral("Product ID is required for update."));
    auto api = m_api;
    const std::optional<Json> answer =
        co_await api->put(QStringLiteral("products/") + *product.id(), product.toJson());
    const Json *data = dataOf(answer);
    if (!data)
        throw AppException(QStringLiteral("Failed to update product: Invalid response format"));
    co_return Product::fromJson(json::requireObject(*data, "data"));
}

QCoro::Task<> ProductRepository::deleteProduct(QString id)
{
    auto api = m_api;
    co_await api->del(QStringLiteral("products/") + id);
}

QCoro::Task<> ProductRepository::updateStock(QString id, qint64 stock)
{
    auto api = m_api;
    Json body = Json::object();
    body["stock"] = static_cast<std::int64_t>(stock);
    co_await api->put(QStringLiteral("products/") + id + QStringLiteral("/stock"), std::move(body));
}

} // namespace kelmora
