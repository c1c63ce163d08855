/*
 * Presents a flat list of customers to Qt views. The reading side answers row counts, role names
 * and the value for each role. The changing side makes its resets, insertions and removals between
 * the matching begin and end calls, and announces a replaced row afterwards, so that views stay in
 * step with the list. Callers that replace or remove must pass a row that exists.
 */
#include "providers/customer_list_model.h"

namespace kelmora {

CustomerListModel::CustomerListModel(QObject *parent) : QAbstractListModel(parent) {}

int CustomerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant CustomerListModel::data(const QModelIndex &index, int role) const
{
    // Besides invalid indexes this turns away those of another model and rows past the end, so
    // at() below stays in range.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Customer &c = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return c.id().value_or(QString());
    case HasIdRole:
        return c.id().has_value();
    case NameRole:
    case Qt::DisplayRole:
        return c.name();
    case EmailRole:
        return c.email().value_or(QString());
    case PhoneRole:
        return c.phone().value_or(QString());
    case AddressRole:
        return c.address().value_or(QString());
    default:
        return {};
    }
}

QHash<int, QByteArray> CustomerListModel::roleNames() const
{
    return {
        {IdRole, "id"},       {HasIdRole, "hasId"}, {NameRole, "name"},
        {EmailRole, "email"}, {PhoneRole, "phone"}, {AddressRole, "address"},
    };
}

void CustomerListModel::replaceAll(QList<Customer> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    emit countChanged();
}

void CustomerListModel::append(const Customer &customer)
{
    // Read before the list grows: with 3 customers loaded, the new one gets row 3.
    const int row = int(m_items.size());
    beginInsertRows(QModelIndex(), row, row);
    m_items.append(customer);
    endInsertRows();
    emit countChanged();
}

void CustomerListModel::replaceAt(int row, const Customer &customer)
{
    m_items.replace(row, customer);
    const QModelIndex at = index(row);
    // No roles are named, so views reread all of them for this row.
    emit dataChanged(at, at);
}

void CustomerListModel::removeAt(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    m_items.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

} // namespace kelmora
