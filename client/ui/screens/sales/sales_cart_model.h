#pragma once

#include "models/product.h"
#include "models/transaction_item.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <vector>

namespace kelmora {

// The new-sale screen's cart: one row per sale line, in the order the lines
// were added. Each line has a key of its own, so the buttons of an entry act
// on that very line even after others were added or removed. The product an
// entry shows (its name) is resolved through a lookup given by the screen:
// the loaded product when the catalogue holds it, else the product the line
// was made from.
class SalesCartModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the sales screen")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        LineKeyRole = Qt::UserRole + 1,
        ProductIdRole,
        NameRole,
        QuantityRole,
        PriceAtSaleRole,
        PriceAtSaleTextRole,
    };
    Q_ENUM(Role)

    struct Line
    {
        int key = 0;
        TransactionItem item;
    };
    using ProductLookup = std::function<std::optional<Product>(const TransactionItem &)>;

    explicit SalesCartModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    void setProductLookup(ProductLookup lookup) { m_lookup = std::move(lookup); }

    int count() const { return int(m_lines.size()); }
    bool isEmpty() const { return m_lines.empty(); }
    const std::vector<Line> &lines() const { return m_lines; }
    // The lines as sale lines, in order.
    QList<TransactionItem> items() const;

    // Row of the line with that key, or -1.
    int rowOfKey(int key) const;
    // Row of the line for that product, or -1.
    int rowOfProduct(const QString &productId) const;

    // Returns the new line's key.
    int append(const TransactionItem &item);
    void replaceAt(int row, const TransactionItem &item);
    void removeAt(int row);
    void clear();
    // The products behind the entries may have changed (a new listing, a
    // stock update): redraw what the entries show of them.
    void refreshProducts();

signals:
    void countChanged();

private:
    std::vector<Line> m_lines;
    int m_nextKey = 1;
    ProductLookup m_lookup;
};

} // namespace kelmora
