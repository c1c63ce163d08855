#pragma once

#include "models/product.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The loaded products as a list model for views. It owns the list; its
// changes tell views exactly what happened (rows appended, one row replaced,
// rows removed), so appending a page costs in proportion to the page and
// views keep their scroll position. Only ProductProvider changes it.
class ProductListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ProductRole = Qt::UserRole + 1, // the whole record (QML value type `product`)
        ProductIdRole,                  // "productId": the id, empty when absent
        HasIdRole,
        NameRole,
        PriceRole,
        PriceTextRole, // "$1,234.50"
        StockRole,
        SkuRole, // texts: empty when absent
        CategoryRole,
        DescriptionRole,
        HasExpiryDateRole,
        ExpiryDateTextRole, // "yyyy-MM-dd", empty when none
        IsExpiredRole,
        PrimaryImageUrlRole, // empty when none
    };
    Q_ENUM(Role)

    explicit ProductListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;
    // Removes `count` rows from `row` on; false (and nothing removed) when
    // they are not all in the list.
    bool removeRows(int row, int count, const QModelIndex &parent = QModelIndex()) override;

    const QList<Product> &products() const { return m_products; }
    int count() const { return int(m_products.size()); }
    // The product at a row for QML, or undefined outside the list.
    Q_INVOKABLE QVariant get(int row) const;

    void clear();
    // The list becomes `products`.
    void replaceAll(QList<Product> products);
    void append(QList<Product> products);
    void replaceAt(qsizetype row, Product product);
    // Removes every product with this id; returns how many.
    qsizetype removeWhereId(const QString &id);

signals:
    void countChanged();

private:
    QList<Product> m_products;
};

} // namespace kelmora
