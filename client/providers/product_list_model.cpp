/*
 * Holds the loaded products and serves them to Qt views by row and role. Each change is reported
 * as narrowly as it can be: insertions and removals as row ranges, a replacement as changed data,
 * and a full reset only when one non-empty list gives way to another list. Calls that would change
 * nothing, such as appending no products, return early without a signal. The methods that take a
 * row number check it themselves, so a row outside the list is harmless.
 */
#include "providers/product_list_model.h"

namespace kelmora {

ProductListModel::ProductListModel(QObject *parent) : QAbstractListModel(parent) {}

int ProductListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : count();
}

QVariant ProductListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    // In range thanks to the check above, which at() relies on.
    const Product &p = m_products.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return p.name();
    case ProductRole:
        return QVariant::fromValue(p);
    case ProductIdRole:
        return p.idText();
    case HasIdRole:
        return p.hasId();
    case PriceRole:
        return p.price();
    case PriceTextRole:
        return p.priceText();
    case StockRole:
        return p.stock();
    case SkuRole:
        return p.skuText();
    case CategoryRole:
        return p.categoryText();
    case DescriptionRole:
        return p.descriptionText();
    case HasExpiryDateRole:
        return p.hasExpiryDate();
    case ExpiryDateTextRole:
        return p.expiryDateText();
    case IsExpiredRole:
        return p.isExpired();
    case PrimaryImageUrlRole:
        return p.primaryImageUrlText();
    default:
        return {};
    }
}

QHash<int, QByteArray> ProductListModel::roleNames() const
{
    return {
        {ProductRole, "product"},
        {ProductIdRole, "productId"},
        {HasIdRole, "hasId"},
        {NameRole, "name"},
        {PriceRole, "price"},
        {PriceTextRole, "priceText"},
        {StockRole, "stock"},
        {SkuRole, "sku"},
        {CategoryRole, "category"},
        {DescriptionRole, "description"},
        {HasExpiryDateRole, "hasExpiryDate"},
        {ExpiryDateTextRole, "expiryDateText"},
        {IsExpiredRole, "isExpired"},
        {PrimaryImageUrlRole, "primaryImageUrl"},
    };
}

QVariant ProductListModel::get(int row) const
{
    if (row < 0 || row >= count())
        return {};
    return QVariant::fromValue(m_products.at(row));
}

void ProductListModel::clear()
{
    // An empty list has no last row: the range below would run from 0 to -1, which beginRemoveRows
    // does not accept.
    if (m_products.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, count() - 1);
    m_products.clear();
    endRemoveRows();
    emit countChanged();
}

void ProductListModel::replaceAll(QList<Product> products)
{
    // Filling an empty list is reported as an insertion instead of a reset. If the new list is
    // empty too, append returns without any signal.
    if (m_products.isEmpty()) {
        append(std::move(products));
        return;
    }
    beginResetModel();
    m_products = std::move(products);
    endResetModel();
    emit countChanged();
}

void ProductListModel::append(QList<Product> products)
{
    if (products.isEmpty())
        return;
    const int first = count();
    // The last row is inclusive: 20 loaded products and 10 new ones give rows 20 to 29. The size
    // has to be read here, before the list is moved from.
    beginInsertRows(QModelIndex(), first, first + int(products.size()) - 1);
    m_products.append(std::move(products));
    endInsertRows();
    emit countChanged();
}

void ProductListModel::replaceAt(qsizetype row, Product product)
{
    if (row < 0 || row >= m_products.size())
        return;
    m_products[row] = std::move(product);
    const QModelIndex at = index(int(row));
    emit dataChanged(at, at);
}

bool ProductListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    // The parameter count hides the method of that name, so the size comes from the list. With 5
    // products, row 3 and count 2 pass, while row 4 and count 2 give 6 and are refused whole.
    if (parent.isValid() || row < 0 || count <= 0 || qsizetype(row) + count > m_products.size())
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_products.remove(row, count);
    endRemoveRows();
    emit countChanged();
    return true;
}

qsizetype ProductListModel::removeWhereId(const QString &id)
{
    qsizetype removed = 0;
    // From the end, one contiguous run at a time, so each removal is one
    // signal pair and earlier row numbers stay valid.
    qsizetype row = m_products.size() - 1;
    while (row >= 0) {
        if (m_products.at(row).id() != id) {
            --row;
            continue;
        }
        // Widens the run towards the front. For ids a, b, b, c, b and a removal of b, row 4 goes
        // alone, then rows 1 to 2 together, leaving a and c and returning 3.
        qsizetype first = row;
        while (first > 0 && m_products.at(first - 1).id() == id)
            --first;
        beginRemoveRows(QModelIndex(), int(first), int(row));
        m_products.remove(first, row - first + 1);
        endRemoveRows();
        removed += row - first + 1;
        row = first - 1;
    }
    // Sent once after the last run, however many runs were removed.
    if (removed)
        emit countChanged();
    return removed;
}

} // namespace kelmora
