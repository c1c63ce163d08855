#pragma once

#include "core/json.h"
#include "core/state_object.h"
#include "models/product.h"
#include "providers/product_list_model.h"
#include "services/api_service.h"

#include <QCoro/QCoroTask>
#include <QJSValue>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

namespace kelmora {

class ProductRepository;

// Filters of a listing in their order, key to value (isLowStock: true, ...).
// A later entry with the same key replaces the earlier one's value.
using ProductFilters = QList<std::pair<QString, Json>>;

// ProductProvider::fetchProducts' named arguments. `filters` and
// `searchQuery` count only with isNewSearchOrFilter set.
struct ProductFetchOptions
{
    std::optional<ProductFilters> filters{};
    bool isNewSearchOrFilter = false;
    std::optional<QString> searchQuery{};
};

// The catalogue in memory: the products loaded page by page for the current
// search text and filters, the loading flags and the text of the last
// failure, and the operations that change the catalogue on the back end and
// keep the loaded list in step.
//
// Listings: every new search or filter starts a new listing. An answer to a
// page request of an earlier listing is set aside when it arrives (it changes
// nothing and notifies nothing), and a new listing's first page is requested
// at once even while a page of the earlier listing is still in flight. So the
// list only ever holds products of the newest search text and filters.
class ProductProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the state registry")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    // Empty when there is no failure to show.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(int currentPage READ currentPage NOTIFY changed)
    Q_PROPERTY(QString searchQuery READ searchQuery NOTIFY changed)
    Q_PROPERTY(kelmora::ProductListModel *products READ productsModel CONSTANT)

public:
    using FetchOptions = ProductFetchOptions;

    const std::shared_ptr<ProductRepository> &repository() const { return m_repository; }
    // The list itself; it changes as pages arrive.
    const QList<Product> &products() const { return m_products->products(); }
    ProductListModel *productsModel() const { return m_products; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    int currentPage() const { return m_currentPage; }
    int limit() const { return m_limit; }
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    const QString &searchQuery() const { return m_searchQuery; }
    const ProductFilters &filters() const { return m_filters; }

    // The first page of a new listing (isNewSearchOrFilter) or the next page
    // of the current one. Never raises.
    QCoro::Task<void> fetchProducts(FetchOptions options = {});
    // The next page when more may exist and nothing is loading. Never raises.
    QCoro::Task<void> loadMoreProducts();
    // Creates the product, then reloads the current listing's first page.
    // Raises the failure after recording it.
    QCoro::Task<void> addProduct(Product product);
    // Stores the product and replaces the loaded entry in place. Raises.
    QCoro::Task<void> updateProduct(Product product);
    // Deletes the product and every loaded entry with that id. Raises.
    QCoro::Task<void> deleteProduct(QString id);
    // Sets the stock on the back end and in the loaded entry. Never raises;
    // a failure is left in errorMessage. With `version` (the one loaded),
    // the back end only writes over that version; when another till has
    // changed the product meanwhile, the loaded entry becomes the back end's
    // product instead, and that is no failure.
    QCoro::Task<void> updateProductStock(QString id, qint64 newStock, std::optional<qint64> version = std::nullopt);
    // The loaded product with this id; no request.
    std::optional<Product> getProductById(const QString &id) const;
    // The product whose SKU is exactly `sku` (a scanned code, case as
    // stored), asked of the back end; none when no product has it. Leaves the
    // loaded list, the flags and errorMessage alone. Raises the failure.
    QCoro::Task<std::optional<Product>> findProductBySku(QString sku);

    // For QML: each starts the operation without waiting for it.
    // A new listing; `filters` is a JS object such as {isLowStock: true}
    // (its properties in their order) or undefined.
    Q_INVOKABLE void startNewListing(const QString &searchQuery, const QJSValue &filters);
    Q_INVOKABLE void loadMore();
    // Reports through productDeleted or deleteFailed.
    Q_INVOKABLE void startDeleteProduct(const QString &id);
    // The loaded product with this id, or undefined.
    Q_INVOKABLE QVariant productById(const QString &id) const;

signals:
    void productDeleted(const QString &id);
    // `errorText` is the failure's text form; errorMessage holds the recorded one.
    void deleteFailed(const QString &id, const QString &errorText);

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    explicit ProductProvider(std::shared_ptr<ProductRepository> repository);

    QCoro::Task<void> _fetchPage(bool isNewSearchOrFilter);
    ApiService::QueryParams _buildQueryParams() const;
    // Records "<prefix><error text>" in errorMessage and prints it.
    void _recordFailure(const QString &prefix, std::exception_ptr error);
    qsizetype _indexOfId(const std::optional<QString> &id) const;

    std::shared_ptr<ProductRepository> m_repository;
    ProductListModel *m_products;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    int m_currentPage = 1;
    int m_limit = 20;
    bool m_hasMore = true;
    bool m_isLoadingMore = false;
    QString m_searchQuery;
    ProductFilters m_filters;
    // Number of the current listing; a page answer of an older one is dropped.
    quint64 m_listing = 0;
};

} // namespace kelmora
