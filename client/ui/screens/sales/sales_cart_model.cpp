/*
 * Holds the cart lines in a vector and presents them to the view as a flat list. Rows shift when
 * lines are removed, while keys stay put, so a caller holding a key turns it into a row with
 * rowOfKey() just before replaceAt() or removeAt(). Each change is announced to attached views,
 * and countChanged follows once the model is consistent again.
 */
#include "ui/screens/sales/sales_cart_model.h"

#include "core/money.h"

namespace kelmora {

SalesCartModel::SalesCartModel(QObject *parent) : QAbstractListModel(parent) {}

int SalesCartModel::rowCount(const QModelIndex &parent) const
{
    // Rows have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : count();
}

QVariant SalesCartModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    const Line &line = m_lines[size_t(index.row())];
    switch (role) {
    case LineKeyRole:
        return line.key;
    case ProductIdRole:
        return line.item.productId();
    case NameRole: {
        // Resolved on every read, so a renamed product shows its new name after refreshProducts()
        // without the line being touched.
        const auto product = m_lookup ? m_lookup(line.item) : line.item.product();
        return product ? product->name() : QString();
    }
    case QuantityRole:
        return line.item.quantity();
    case PriceAtSaleRole:
        return line.item.priceAtSale();
    case PriceAtSaleTextRole:
        return money::dollars(line.item.priceAtSale());
    default:
        return {};
    }
}

QHash<int, QByteArray> SalesCartModel::roleNames() const
{
    return {
        {LineKeyRole, "lineKey"},
        {ProductIdRole, "productId"},
        {NameRole, "name"},
        {QuantityRole, "quantity"},
        {PriceAtSaleRole, "priceAtSale"},
        {PriceAtSaleTextRole, "priceAtSaleText"},
    };
}

QList<TransactionItem> SalesCartModel::items() const
{
    QList<TransactionItem> out;
    out.reserve(count());
    for (const auto &line : m_lines)
        out.append(line.item);
    return out;
}

int SalesCartModel::rowOfKey(int key) const
{
    for (size_t row = 0; row < m_lines.size(); ++row)
        if (m_lines[row].key == key)
            return int(row);
    return -1;
}

int SalesCartModel::rowOfProduct(const QString &productId) const
{
    for (size_t row = 0; row < m_lines.size(); ++row)
        if (m_lines[row].item.productId() == productId)
            return int(row);
    return -1;
}

int SalesCartModel::append(const TransactionItem &item)
{
    const int key = m_nextKey++;
    beginInsertRows({}, count(), count());
    m_lines.push_back({key, item});
    endInsertRows();
    emit countChanged();
    return key;
}

void SalesCartModel::replaceAt(int row, const TransactionItem &item)
{
    if (row < 0 || row >= count())
        return;
    // The item is swapped but the key stays, so buttons bound to this line still reach it. Without
    // a role list, dataChanged covers every role.
    m_lines[size_t(row)].item = item;
    const QModelIndex at = index(row);
    emit dataChanged(at, at);
}

void SalesCartModel::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    // Qt requires this call before the vector changes, with the row numbers as they are
    // beforehand.
    beginRemoveRows({}, row, row);
    m_lines.erase(m_lines.begin() + row);
    endRemoveRows();
    emit countChanged();
}

void SalesCartModel::clear()
{
    if (m_lines.empty())
        return;
    beginResetModel();
    m_lines.clear();
    endResetModel();
    emit countChanged();
}

void SalesCartModel::refreshProducts()
{
    // An empty cart has no first or last index to report. Naming just NameRole spares the views
    // from rereading quantities and prices.
    if (!m_lines.empty())
        emit dataChanged(index(0), index(count() - 1), {NameRole});
}

} // namespace kelmora
