#pragma once

#include "models/product.h"
#include "providers/product_provider.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kelmora {

// The catalogue screen's state and logic: the search text with its delayed
// search, the two filter chips, which form the list area takes, loading
// further pages near the end of the list, the editor sheet's round trip and
// deleting a product after confirmation.
//
// The product state object comes from the screen (bound to the state
// registry); the list area redraws on each of its notifications, passed on
// as `changed`. The screen calls opened() after its first frame; until then
// changes of the search field start nothing. The pending delayed search dies
// with this object.
class ProductListScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::ProductProvider *productProvider READ productProvider WRITE setProductProvider NOTIFY providerChanged)
    // The search field's text; every change runs _onSearchChanged().
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(bool lowStockSelected READ lowStockSelected WRITE setLowStockSelected NOTIFY filtersChanged)
    Q_PROPERTY(bool expiredSelected READ expiredSelected WRITE setExpiredSelected NOTIFY filtersChanged)
    Q_PROPERTY(kelmora::ProductListScreenState::ListForm listForm READ listForm NOTIFY changed)
    // The footer entry with its progress indicator is shown.
    Q_PROPERTY(bool showsFooter READ showsFooter NOTIFY changed)
    // The state object's errorMessage; empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool searchPending READ searchPending NOTIFY searchPendingChanged)

public:
    // What the list area shows, the first that applies.
    enum class ListForm { Loading, Error, Empty, List };
    Q_ENUM(ListForm)

    static constexpr int kSearchDelayMs = 700;
    // Further pages are asked for this close to the end of the list.
    static constexpr double kLoadMoreExtent = 300.0;
    // Stock at or below this is shown as low.
    static constexpr qint64 kLowStockLimit = 10;

    explicit ProductListScreenState(QObject *parent = nullptr);
    ~ProductListScreenState() override;

    ProductProvider *productProvider() const { return m_provider; }
    void setProductProvider(ProductProvider *provider);

    QString searchText() const { return m_searchText; }
    void setSearchText(const QString &text);
    bool lowStockSelected() const { return m_lowStockSelected.value_or(false); }
    bool expiredSelected() const { return m_expiredSelected.value_or(false); }
    // A chip only redraws the screen; nothing is sent.
    void setLowStockSelected(bool selected);
    void setExpiredSelected(bool selected);

    ListForm listForm() const;
    bool showsFooter() const;
    QString errorMessage() const;
    bool searchPending() const { return m_searchDebounce.isActive(); }

    // After the screen's first frame: the first listing (no search text, no
    // filters), then the search field's changes count.
    Q_INVOKABLE void opened();
    // Listener of the search field: its text, cursor or selection changed.
    Q_INVOKABLE void _onSearchChanged();
    // The filter map for the current chips, in order isLowStock, isExpired.
    ProductFilters _getAppliedFilters() const;
    // A new listing with the current search text and chips.
    Q_INVOKABLE void _applyFiltersAndSearch();
    // The list moved: `position` and `maxScrollExtent` as the view's content
    // offset from its start and the largest such offset.
    Q_INVOKABLE void _onScroll(double position, double maxScrollExtent);

    // Asks the screen to open the editor sheet: a `product` value to edit,
    // undefined to add.
    Q_INVOKABLE void _showAddEditProductSheet(const QVariant &product = QVariant());
    // The editor sheet closed, by any means: a new listing.
    Q_INVOKABLE void _onEditorSheetClosed();

    // A card's delete button. Asks the screen for confirmation; a product
    // without an id cannot be deleted and gets a message instead.
    Q_INVOKABLE void _confirmDeleteProduct(const QString &id, const QString &name, bool hasId = true);
    // The confirmation dialog's text.
    Q_INVOKABLE QString deleteQuestion(const QString &name) const;
    // "Delete" confirmed: deletes and reports the outcome.
    Q_INVOKABLE void _deleteConfirmed(const QString &id, const QString &name);
    QCoro::Task<void> deleteProduct(QString id, QString name);

    Q_INVOKABLE bool isLowStock(qint64 stock) const { return stock <= kLowStockLimit; }

signals:
    void changed();
    void providerChanged();
    void searchTextChanged();
    void filtersChanged();
    void searchPendingChanged();
    // Open the editor sheet with this product (undefined: add).
    void addEditSheetRequested(const QVariant &product);
    // Open the delete dialog.
    void deleteConfirmationRequested(const QString &id, const QString &name);

private:
    void _runSearch();

    QPointer<ProductProvider> m_provider;
    QMetaObject::Connection m_providerWatch;
    QString m_searchText;
    QTimer m_searchDebounce;
    // true or nothing: a chip switched off stores nothing.
    std::optional<bool> m_lowStockSelected;
    std::optional<bool> m_expiredSelected;
    bool m_listening = false;
};

} // namespace kelmora
