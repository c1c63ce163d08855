#pragma once

#include "models/customer.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

namespace kelmora {

// The loaded customers as QML sees them: one row per customer, in list order.
// Absent values read as empty text; `hasId` tells a stored customer apart.
class CustomerListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by CustomerProvider")
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        HasIdRole,
        NameRole,
        EmailRole,
        PhoneRole,
        AddressRole,
    };
    Q_ENUM(Role)

    explicit CustomerListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    const QList<Customer> &items() const { return m_items; }

    void replaceAll(QList<Customer> items);
    void append(const Customer &customer);
    void replaceAt(int row, const Customer &customer);
    void removeAt(int row);

signals:
    void countChanged();

private:
    QList<Customer> m_items;
};

} // namespace kelmora
