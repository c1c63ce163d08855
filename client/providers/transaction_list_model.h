#pragma once

#include "models/transaction.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The loaded sales as QML sees them, one row per sale in list order, with
// the fields and display texts the history, analytics and invoice screens
// show. Absent texts read as empty; hasId and hasCustomerId tell absence apart.
class TransactionListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by SalesProvider")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    // The sum of totalAmount over every row, in list order.
    Q_PROPERTY(double totalAmountSum READ totalAmountSum NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        HasIdRole,
        OrganizationIdRole,
        UserIdRole,
        CustomerIdRole,
        HasCustomerIdRole,
        // The name of the inner customer record, empty when there is none.
        CustomerNameRole,
        // "yyyy-MM-dd" and "yyyy-MM-dd HH:mm", as held (no zone conversion).
        DateTextRole,
        DateTimeTextRole,
        TotalAmountRole,
        FormattedTotalAmountRole,
        PaymentMethodRole,
        DiscountRole,
        FormattedDiscountRole,
        AmountTenderedRole,
        ChangeAmountRole,
        ItemCountRole,
    };
    Q_ENUM(Role)

    explicit TransactionListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    double totalAmountSum() const;
    const QList<Transaction> &items() const { return m_items; }

    void replaceAll(QList<Transaction> items);
    // Adds rows at the end, announced as inserted rows (views keep their place).
    void append(QList<Transaction> items);

signals:
    void countChanged();

private:
    QList<Transaction> m_items;
};

} // namespace kelmora
