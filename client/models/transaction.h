#pragma once

#include "core/date_time.h"
#include "core/json.h"
#include "models/customer.h"
#include "models/transaction_item.h"

#include <QList>
#include <QString>

#include <optional>

namespace kelmora {

// One recorded sale (or one about to be recorded). An immutable value.
class Transaction
{
public:
    // Every field, by name: Transaction({.userId = "u1", .totalAmount = 5.0, ...}).
    struct Fields
    {
        std::optional<QString> id{};
        QString organizationId{};
        QString userId{};
        std::optional<QString> customerId{};
        std::optional<Customer> customer{};
        DateTime transactionDate{};
        double totalAmount = 0.0;
        QString paymentMethod{};
        double discount = 0.0;
        double amountTendered = 0.0;
        double changeAmount = 0.0;
        QList<TransactionItem> items{};
    };

    explicit Transaction(Fields fields);

    // Reads a sale object. Any failure is logged once as
    // "Error in Transaction.fromJson at <file:line>: <error>" and thrown on
    // unchanged (TypeError or FormatError); no partial record is made.
    static Transaction fromJson(const Json &json);
    // organizationId, userId, customerId (null when none), transactionDate,
    // totalAmount, paymentMethod, discount, amountTendered, changeAmount, and
    // the lines under cartItems.
    Json toJson() const;
    // totalAmount as money text, "$1,234.50".
    QString formattedTotalAmount() const;

    const std::optional<QString> &id() const { return m_f.id; }
    const QString &organizationId() const { return m_f.organizationId; }
    const QString &userId() const { return m_f.userId; }
    const std::optional<QString> &customerId() const { return m_f.customerId; }
    const std::optional<Customer> &customer() const { return m_f.customer; }
    const DateTime &transactionDate() const { return m_f.transactionDate; }
    double totalAmount() const { return m_f.totalAmount; }
    const QString &paymentMethod() const { return m_f.paymentMethod; }
    double discount() const { return m_f.discount; }
    double amountTendered() const { return m_f.amountTendered; }
    double changeAmount() const { return m_f.changeAmount; }
    const QList<TransactionItem> &items() const { return m_f.items; }

private:
    static Transaction readJson(const Json &json, std::source_location &step);

    Fields m_f;
};

} // namespace kelmora
