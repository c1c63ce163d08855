/*
 * Turns events on the catalogue screen into calls on a ProductProvider and signals for the view.
 * Text changes restart a timer that ends in _runSearch(), which builds the filters from the chips
 * and asks for a new listing; closing the editor sheet reaches the same function without the
 * delay. The provider's notifications come back as `changed`, on which the list form, footer and
 * error text are read again. opened() has to run first, since typing and scrolling are ignored
 * before it.
 */
#include "ui/screens/products/product_list_screen_state.h"

#include "core/errors.h"
#include "core/transient_messages.h"

#include <exception>

namespace kelmora {

ProductListScreenState::ProductListScreenState(QObject *parent) : QObject(parent)
{
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDelayMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, [this] {
        // A single-shot timer is already inactive when it fires, so searchPending reads false from
        // here on.
        emit searchPendingChanged();
        _runSearch();
    });
}

ProductListScreenState::~ProductListScreenState()
{
    m_searchDebounce.stop();
    disconnect(m_providerWatch);
}

void ProductListScreenState::setProductProvider(ProductProvider *provider)
{
    if (m_provider == provider)
        return;
    // The old link goes first, or a replaced provider would keep triggering redraws. `changed` is
    // emitted too, because the list form, footer and error text depend on the provider but notify
    // through that signal.
    disconnect(m_providerWatch);
    m_provider = provider;
    if (provider)
        m_providerWatch = connect(provider, &StateObject::changed, this, &ProductListScreenState::changed);
    emit providerChanged();
    emit changed();
}

void ProductListScreenState::setSearchText(const QString &text)
{
    if (m_searchText == text)
        return;
    m_searchText = text;
    emit searchTextChanged();
    _onSearchChanged();
}

void ProductListScreenState::setLowStockSelected(bool selected)
{
    if (lowStockSelected() == selected)
        return;
    m_lowStockSelected = selected ? std::optional<bool>(true) : std::nullopt;
    emit filtersChanged();
}

void ProductListScreenState::setExpiredSelected(bool selected)
{
    if (expiredSelected() == selected)
        return;
    m_expiredSelected = selected ? std::optional<bool>(true) : std::nullopt;
    emit filtersChanged();
}

ProductListScreenState::ListForm ProductListScreenState::listForm() const
{
    if (!m_provider)
        return ListForm::Loading;
    const bool empty = m_provider->products().isEmpty();
    // Loading and errors take over the area just while there are no products: if a refresh fails
    // with 20 products held, the result is List and the rows stay.
    if (m_provider->isLoading() && empty)
        return ListForm::Loading;
    if (m_provider->hasError() && empty)
        return ListForm::Error;
    if (empty && !m_provider->isLoading() && !m_provider->isLoadingMore())
        return ListForm::Empty;
    return ListForm::List;
}

bool ProductListScreenState::showsFooter() const
{
    return m_provider && m_provider->isLoadingMore();
}

QString ProductListScreenState::errorMessage() const
{
    return m_provider ? m_provider->errorMessageText() : QString();
}

void ProductListScreenState::opened()
{
    if (m_listening)
        return;
    if (m_provider)
        m_provider->fetchProducts({.isNewSearchOrFilter = true});
    m_listening = true;
}

void ProductListScreenState::_onSearchChanged()
{
    if (!m_listening)
        return;
    // With the 700 ms delay, changes at 0 and 500 ms lead to one search, at about 1200 ms.
    m_searchDebounce.start(); // restarts a pending one
    emit searchPendingChanged();
}

void ProductListScreenState::_runSearch()
{
    if (m_provider)
        m_provider->fetchProducts(
            {.filters = _getAppliedFilters(), .isNewSearchOrFilter = true, .searchQuery = m_searchText});
}

ProductFilters ProductListScreenState::_getAppliedFilters() const
{
    ProductFilters filters;
    if (m_lowStockSelected)
        filters.append({QStringLiteral("isLowStock"), true});
    if (m_expiredSelected)
        filters.append({QStringLiteral("isExpired"), true});
    return filters;
}

void ProductListScreenState::_applyFiltersAndSearch()
{
    _runSearch();
}

void ProductListScreenState::_onScroll(double position, double maxScrollExtent)
{
    if (!m_listening || !m_provider)
        return;
    // With an extent of 1000 the threshold is 700: position 699 stops here, 700 goes on. An extent
    // below 300 passes even at position 0.
    if (position < maxScrollExtent - kLoadMoreExtent)
        return;
    // One scroll movement can report many positions past the threshold; these checks keep them
    // from requesting pages while a fetch is running.
    if (m_provider->isLoading() || m_provider->isLoadingMore() || !m_provider->hasMore())
        return;
    m_provider->loadMoreProducts();
}

void ProductListScreenState::_showAddEditProductSheet(const QVariant &product)
{
    // The type must match Product exactly; any other value, undefined included, opens the sheet
    // for adding.
    if (product.metaType() == QMetaType::fromType<Product>())
        emit addEditSheetRequested(product);
    else
        emit addEditSheetRequested(QVariant());
}

void ProductListScreenState::_onEditorSheetClosed()
{
    _applyFiltersAndSearch();
}

void ProductListScreenState::_confirmDeleteProduct(const QString &id, const QString &name, bool hasId)
{
    if (!hasId) {
        // Nothing identifies the product to the back end: no question, no request.
        TransientMessages::instance()->showDefault(
            QStringLiteral("Failed to delete product: Product ID is required for delete."));
        return;
    }
    emit deleteConfirmationRequested(id, name);
}

QString ProductListScreenState::deleteQuestion(const QString &name) const
{
    return QStringLiteral("Are you sure you want to delete \"") + name
           + QStringLiteral("\"? This action cannot be undone.");
}

void ProductListScreenState::_deleteConfirmed(const QString &id, const QString &name)
{
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on without its
    // handle, and deleteProduct() reports failures itself.
    deleteProduct(id, name);
}

// Takes its strings by value because the coroutine outlives the caller's references once it
// suspends. After the wait it uses locals and the message singleton, not members, so this object
// may be gone by then.
QCoro::Task<void> ProductListScreenState::deleteProduct(QString id, QString name)
{
    QPointer<ProductProvider> provider = m_provider;
    if (!provider)
        co_return;
    // Held until the deletion has ended, even if the registry replaces it.
    const auto keep = provider->keepAlive();
    try {
        co_await provider->deleteProduct(id);
    } catch (...) {
        // The provider's own recorded message is preferred; the exception's text fills in when
        // that is empty.
        const QString recorded = provider ? provider->errorMessageText() : QString();
        TransientMessages::instance()->showDefault(
            QStringLiteral("Failed to delete product: ")
            + (recorded.isEmpty() ? errorText(std::current_exception()) : recorded));
        co_return;
    }
    TransientMessages::instance()->showDefault(QStringLiteral("Product \"") + name
                                               + QStringLiteral("\" deleted successfully!"));
}

} // namespace kelmora
