/*
 * Serves a held list of sales to Qt views as flat rows, with one role per field or display text.
 * QML finds a role by its name in roleNames and reads its value through data, so a new role needs
 * an entry in both. The rows change only through replaceAll and append, which wrap the change in
 * the model's begin and end calls and then emit countChanged.
 */
#include "providers/transaction_list_model.h"

#include "core/money.h"

namespace kelmora {

TransactionListModel::TransactionListModel(QObject *parent) : QAbstractListModel(parent) {}

int TransactionListModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is a row, and rows of a flat list have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TransactionListModel::data(const QModelIndex &index, int role) const
{
    // Turns away rows out of range and indexes of another model, so the at() below stays within
    // the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Transaction &t = m_items.at(index.row());
    switch (role) {
    case IdRole:
        return t.id().value_or(QString());
    case HasIdRole:
        return t.id().has_value();
    case OrganizationIdRole:
        return t.organizationId();
    case UserIdRole:
        return t.userId();
    case CustomerIdRole:
        return t.customerId().value_or(QString());
    case HasCustomerIdRole:
        return t.customerId().has_value();
    case CustomerNameRole:
        return t.customer() ? t.customer()->name() : QString();
    case DateTextRole:
        return t.transactionDate().format(QStringLiteral("yyyy-MM-dd"));
    case DateTimeTextRole:
        return t.transactionDate().format(QStringLiteral("yyyy-MM-dd HH:mm"));
    case TotalAmountRole:
        return t.totalAmount();
    // Views that ask only for the display role show the formatted total.
    case FormattedTotalAmountRole:
    case Qt::DisplayRole:
        return t.formattedTotalAmount();
    case PaymentMethodRole:
        return t.paymentMethod();
    case DiscountRole:
        return t.discount();
    case FormattedDiscountRole:
        return money::dollars(t.discount());
    case AmountTenderedRole:
        return t.amountTendered();
    case ChangeAmountRole:
        return t.changeAmount();
    case ItemCountRole:
        return int(t.items().size());
    default:
        return {};
    }
}

QHash<int, QByteArray> TransactionListModel::roleNames() const
{
    return {
        {IdRole, "id"},
        {HasIdRole, "hasId"},
        {OrganizationIdRole, "organizationId"},
        {UserIdRole, "userId"},
        {CustomerIdRole, "customerId"},
        {HasCustomerIdRole, "hasCustomerId"},
        {CustomerNameRole, "customerName"},
        {DateTextRole, "dateText"},
        {DateTimeTextRole, "dateTimeText"},
        {TotalAmountRole, "totalAmount"},
        {FormattedTotalAmountRole, "formattedTotalAmount"},
        {PaymentMethodRole, "paymentMethod"},
        {DiscountRole, "discount"},
        {FormattedDiscountRole, "formattedDiscount"},
        {AmountTenderedRole, "amountTendered"},
        {ChangeAmountRole, "changeAmount"},
        {ItemCountRole, "itemCount"},
    };
}

// Added up afresh on each read, as plain doubles without rounding to cents; 0 for an empty list.
double TransactionListModel::totalAmountSum() const
{
    double sum = 0.0;
    for (const Transaction &t : m_items)
        sum += t.totalAmount();
    return sum;
}

// countChanged is emitted even when the count stays the same, because totalAmountSum is notified
// by it too.
void TransactionListModel::replaceAll(QList<Transaction> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
    emit countChanged();
}

void TransactionListModel::append(QList<Transaction> items)
{
    // An empty page would give a last row below the first, which beginInsertRows does not accept.
    if (items.isEmpty())
        return;
    const int first = int(m_items.size());
    // The last row is inclusive: 50 rows held and 20 arriving announce rows 50 to 69.
    beginInsertRows(QModelIndex(), first, first + int(items.size()) - 1);
    m_items.append(std::move(items));
    endInsertRows();
    emit countChanged();
}

} // namespace kelmora
