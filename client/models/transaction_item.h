#pragma once

#include "core/json.h"
#include "models/product.h"

#include <QString>

#include <optional>

namespace kelmora {

// One line of a sale: which product, how many units, the unit price at the
// time of sale. A cart line has no id, an empty organizationId and an empty
// transactionId, and carries the product that was picked.
class TransactionItem
{
public:
    TransactionItem(std::optional<QString> id, QString organizationId,
                    std::optional<QString> transactionId, QString productId,
                    std::optional<Product> product, qint64 quantity, double priceAtSale);

    // Throws TypeError or FormatError; `productId` may be a text or a product
    // object (then `product` holds it and productId is its `_id`).
    static TransactionItem fromJson(const Json &json);
    // _id (only with an id), transactionId (null when none), productId,
    // quantity, priceAtSale.
    Json toJson() const;
    TransactionItem copyWith(qint64 quantity) const;

    const std::optional<QString> &id() const { return m_id; }
    const QString &organizationId() const { return m_organizationId; }
    const std::optional<QString> &transactionId() const { return m_transactionId; }
    const QString &productId() const { return m_productId; }
    const std::optional<Product> &product() const { return m_product; }
    qint64 quantity() const { return m_quantity; }
    double priceAtSale() const { return m_priceAtSale; }

    friend bool operator==(const TransactionItem &, const TransactionItem &) = default;

private:
    std::optional<QString> m_id;
    QString m_organizationId;
    std::optional<QString> m_transactionId;
    QString m_productId;
    std::optional<Product> m_product;
    qint64 m_quantity = 0;
    double m_priceAtSale = 0.0;
};

// The text form of a list of lines for log lines: [{...}, {...}].
QString displayText(const QList<TransactionItem> &items);

} // namespace kelmora
