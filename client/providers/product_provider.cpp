/*
 * Loads products page by page into the list model and passes changes on to the repository.
 * fetchProducts may start a new listing, which resets the search, filters and page number, and
 * _fetchPage then loads one page of the current listing. The counter m_listing marks which listing
 * a request belongs to, so that a late answer cannot mix into a newer one. After an add the whole
 * listing is reloaded, whereas updates, deletions and stock changes touch only the affected rows.
 * The methods for QML start this work without waiting for it.
 */
#include "providers/product_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "repositories/product_repository.h"

#include <QJSValueIterator>

namespace kelmora {

namespace {

// Sets key to value, in place when the key is already there.
void setParam(ApiService::QueryParams &params, const QString &key, const QString &value)
{
    for (auto &entry : params) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    params.append({key, value});
}

// Turns a filter value from QML into JSON. Script numbers are doubles, so a whole one is stored as
// an integer and others stay as they are: 3 becomes the integer 3, while 2.5 remains a double.
Json jsonFromScript(const QJSValue &value)
{
    if (value.isBool())
        return Json(value.toBool());
    if (value.isNumber()) {
        const double number = value.toNumber();
        const auto whole = static_cast<std::int64_t>(number);
        return static_cast<double>(whole) == number ? Json(whole) : Json(number);
    }
    if (value.isString())
        return json::fromQString(value.toString());
    return Json(); // null, undefined and anything else: no filter
}

} // namespace

ProductProvider::ProductProvider(std::shared_ptr<ProductRepository> repository)
    : m_repository(std::move(repository)), m_products(new ProductListModel(this))
{
}

ApiService::QueryParams ProductProvider::_buildQueryParams() const
{
    ApiService::QueryParams params;
    setParam(params, QStringLiteral("page"), QString::number(m_currentPage));
    setParam(params, QStringLiteral("limit"), QString::number(m_limit));
    if (!m_searchQuery.isEmpty())
        setParam(params, QStringLiteral("search"), m_searchQuery);
    // Filters go in last and through setParam, so one whose key is already present, such as
    // "search", replaces that value and the key is not sent twice. A null value means no filter
    // and is left out.
    for (const auto &[key, value] : m_filters) {
        if (!value.is_null())
            setParam(params, key, json::displayText(value)); // true -> "true"
    }
    return params;
}

// Records and logs only. The caller has to notify afterwards, once its loading flags are settled
// as well.
void ProductProvider::_recordFailure(const QString &prefix, std::exception_ptr error)
{
    m_errorMessage = prefix + errorText(error);
    console::print(*m_errorMessage);
}

// Finds the first loaded row with this id, or -1 when there is none. Rows can shift while a
// request is pending, so callers look the row up after the answer.
qsizetype ProductProvider::_indexOfId(const std::optional<QString> &id) const
{
    const QList<Product> &list = products();
    for (qsizetype row = 0; row < list.size(); ++row) {
        if (list.at(row).id() == id)
            return row;
    }
    return -1;
}

// Not a coroutine itself: the options are applied at once, and the page
// load runs in _fetchPage (whose arguments are plain values).
QCoro::Task<void> ProductProvider::fetchProducts(FetchOptions options)
{
    if (options.isNewSearchOrFilter) {
        // A new listing. Nothing is notified yet; a page of the earlier
        // listing still in flight is set aside when it arrives, and its
        // loading flag no longer holds this listing's first page back.
        ++m_listing;
        m_products->clear();
        m_currentPage = 1;
        m_hasMore = true;
        // Options left unset clear the earlier search and filters; they are not carried over.
        m_searchQuery = options.searchQuery.value_or(QString());
        m_filters = options.filters.value_or(ProductFilters{});
        m_isLoading = false;
        m_isLoadingMore = false;
    }
    return _fetchPage(options.isNewSearchOrFilter);
}

QCoro::Task<void> ProductProvider::_fetchPage(bool isNewSearchOrFilter)
{
    auto self = keepAlive();
    // Leaves quietly, without notifying, when a load is running or the listing has ended. A new
    // listing gets through because fetchProducts has just reset these flags.
    if (m_isLoading || m_isLoadingMore || (!m_hasMore && !isNewSearchOrFilter))
        co_return;

    // Both are copied before the await, since a new listing may change the members in the
    // meantime.
    const quint64 listing = m_listing;
    const int page = m_currentPage;
    if (page == 1)
        m_isLoading = true;
    else
        m_isLoadingMore = true;
    m_errorMessage.reset();
    notifyListeners();

    const auto repository = m_repository;
    std::exception_ptr failure;
    QList<Product> loaded;
    try {
        loaded = co_await repository->getAllProducts(_buildQueryParams());
    } catch (...) {
        failure = std::current_exception();
    }

    // If listing 4 is pending when a search starts listing 5, the answer to 4 ends here, whether
    // it succeeded or failed. The flags are left alone because they now describe listing 5.
    if (listing != m_listing)
        co_return; // an answer for an earlier listing: set aside

    if (!failure) {
        const qsizetype count = loaded.size();
        // A full page suggests that more follow. With a limit of 20, 20 products keep this true
        // and 7 make it false. If exactly 40 exist, a third request brings an empty page, which
        // ends the listing.
        m_hasMore = count >= m_limit;
        if (page == 1)
            m_products->replaceAll(std::move(loaded));
        else
            m_products->append(std::move(loaded));
        // Advances only on success, so after a failure the next load asks for the same page again.
        ++m_currentPage;
        m_errorMessage.reset();
        console::print(QStringLiteral("Products fetched. Page: %1, Count: %2.").arg(page).arg(count));
    } else {
        _recordFailure(QStringLiteral("Failed to fetch products: "), failure);
    }
    m_isLoading = false;
    m_isLoadingMore = false;
    notifyListeners();
}

QCoro::Task<void> ProductProvider::loadMoreProducts()
{
    auto self = keepAlive();
    if (m_hasMore && !m_isLoading && !m_isLoadingMore)
        co_await _fetchPage(false); // fetchProducts() without options
}

QCoro::Task<void> ProductProvider::addProduct(Product product)
{
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        co_await repository->addProduct(std::move(product));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) {
        // A named value, not a temporary inside the co_await expression.
        FetchOptions reload{.filters = m_filters, .isNewSearchOrFilter = true, .searchQuery = m_searchQuery};
        // The reload clears the loading flag set above, so _fetchPage does not turn it away. Its
        // own failure is not raised, and the add still counts as a success.
        co_await fetchProducts(std::move(reload));
        m_errorMessage.reset(); // also a failure text the reload may have left
    } else {
        _recordFailure(QStringLiteral("Failed to add product: "), failure);
    }
    m_isLoading = false;
    notifyListeners();
    // Raised last, when the error text is recorded and listeners have been told.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ProductProvider::updateProduct(Product product)
{
    auto self = keepAlive();
    // While this flag is set, loadMoreProducts does nothing, because page loads share it.
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        Product stored = co_await repository->updateProduct(std::move(product));
        const qsizetype row = _indexOfId(stored.id());
        // A product outside the loaded pages has no row to replace, and the update succeeds all
        // the same.
        if (row >= 0)
            m_products->replaceAt(row, std::move(stored));
        m_errorMessage.reset();
    } catch (...) {
        failure = std::current_exception();
        _recordFailure(QStringLiteral("Failed to update product: "), failure);
    }
    m_isLoading = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> ProductProvider::deleteProduct(QString id)
{
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        co_await repository->deleteProduct(id);
        // Runs only after the repository has confirmed the deletion, so a failure leaves the list
        // untouched.
        m_products->removeWhereId(id);
        m_errorMessage.reset();
    } catch (...) {
        failure = std::current_exception();
        _recordFailure(QStringLiteral("Failed to delete product: "), failure);
    }
    m_isLoading = false;
    notifyListeners();
    if (failure)
        std::rethrow_exception(failure);
}

// Works without the loading flags, and a failure ends in errorMessage without being raised, unlike
// in the other changing operations.
QCoro::Task<void> ProductProvider::updateProductStock(QString id, qint64 newStock)
{
    auto self = keepAlive();
    m_errorMessage.reset();

    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        co_await repository->updateStock(id, newStock);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        _recordFailure(QStringLiteral("Failed to update stock for product %1: ").arg(id), failure);
        notifyListeners();
        co_return;
    }
    const qsizetype row = _indexOfId(id);
    if (row >= 0) {
        // The row takes the stock that was sent, as the repository's answer is not read.
        m_products->replaceAt(row, products().at(row).copyWith(newStock));
        notifyListeners();
    }
}

// Asks the back end directly, leaving the loaded list, the flags and the error text alone. A
// failure goes straight to the caller, and no match gives an empty result.
QCoro::Task<std::optional<Product>> ProductProvider::findProductBySku(QString sku)
{
    auto self = keepAlive();
    const auto repository = m_repository;
    ApiService::QueryParams params;
    params.append({QString::fromLatin1("sku"), sku});
    params.append({QString::fromLatin1("limit"), QString::fromLatin1("1")});
    auto lookup = repository->getAllProducts(std::move(params));
    const QList<Product> found = co_await std::move(lookup);
    if (found.isEmpty())
        co_return std::nullopt;
    co_return found.first();
}

// Searches the loaded pages only and returns a copy, so later changes to the list do not reach it.
std::optional<Product> ProductProvider::getProductById(const QString &id) const
{
    const qsizetype row = _indexOfId(id);
    if (row >= 0)
        return products().at(row);
    console::print(QStringLiteral("Product with ID ") + id + QStringLiteral(" not found: Bad state: No element"));
    return std::nullopt;
}

void ProductProvider::startNewListing(const QString &searchQuery, const QJSValue &filters)
{
    ProductFilters list;
    // Undefined or null from QML is no object and gives an empty filter list.
    if (filters.isObject()) {
        QJSValueIterator it(filters);
        while (it.hasNext()) {
            it.next();
            list.append({it.name(), jsonFromScript(it.value())});
        }
    }
    // The task can be dropped: the load carries on by itself, and a failed request ends in
    // errorMessage.
    fetchProducts({.filters = std::move(list), .isNewSearchOrFilter = true, .searchQuery = searchQuery});
}

void ProductProvider::loadMore()
{
    loadMoreProducts();
}

// Deletes in the background and reports the end by signal. The lambda is a temporary that is gone
// before the deletion ends, so it captures nothing. What it needs is passed as parameters, which
// are kept in the coroutine's frame.
void ProductProvider::startDeleteProduct(const QString &id)
{
    // The failure is recorded in errorMessage by deleteProduct; here it is
    // turned into a signal, since nothing awaits this call.
    [](std::shared_ptr<StateObject> keep, ProductProvider *self, QString id) -> QCoro::Task<void> {
        Q_UNUSED(keep) // holds the provider until the deletion has ended
        try {
            co_await self->deleteProduct(id);
        } catch (...) {
            // The provider may have been disposed of during the wait; then neither signal is sent.
            if (!self->isDisposed())
                emit self->deleteFailed(id, errorText(std::current_exception()));
            co_return;
        }
        if (!self->isDisposed())
            emit self->productDeleted(id);
    }(keepAlive(), this, id);
}

QVariant ProductProvider::productById(const QString &id) const
{
    if (const auto product = getProductById(id))
        return QVariant::fromValue(*product);
    // An empty QVariant reaches QML as undefined.
    return {};
}

} // namespace kelmora
