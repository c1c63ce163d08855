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

// The If-Match header naming one version, none without a version.
ApiService::Headers ifMatch(const std::optional<qint64> &version)
{
    if (!version)
        return {};
    return {{QByteArray("If-Match"), '"' + QByteArray::number(*version) + '"'}};
}

// A 412 answer carries the product as the back end holds it: thrown as
// ProductChangedError. Anything else is left to the caller.
void throwIfChanged(const HttpStatusError &e)
{
    if (e.status() != 412)
        return;
    std::optional<Product> current;
    try {
        const Json *answer = e.decodedBody();
        if (answer && answer->is_object() && answer->contains("data"))
            current = Product::fromJson(answer->at("data"));
    } catch (const std::exception &) {
    }
    if (current)
        throw ProductChangedError(std::move(*current));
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
    std::optional<Json> answer;
    try {
        answer = co_await api->put(QStringLiteral("products/") + *product.id(), product.toJson(),
                                   ifMatch(product.version()));
    } catch (const HttpStatusError &e) {
        throwIfChanged(e);
        throw;
    }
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

QCoro::Task<std::optional<Product>> ProductRepository::updateStock(QString id, qint64 stock,
                                                                   std::optional<qint64> version)
{
    auto api = m_api;
    Json body = Json::object();
    body["stock"] = static_cast<std::int64_t>(stock);
    std::optional<Json> answer;
    try {
        answer = co_await api->put(QStringLiteral("products/") + id + QStringLiteral("/stock"), std::move(body),
                                   ifMatch(version));
    } catch (const HttpStatusError &e) {
        throwIfChanged(e);
        throw;
    }
    // The stock is written; a product in the answer is a bonus.
    const Json *data = dataOf(answer);
    if (!data || !data->is_object())
        co_return std::nullopt;
    try {
        co_return Product::fromJson(*data);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
}

ProductChangedError::ProductChangedError(Product current)
    : AppException(QStringLiteral("This product was changed on another till. The latest version is shown.")),
      m_current(std::move(current))
{
}

} // namespace kelmora
