/*
 * Converts single sale lines between JSON and values. Reading accepts the product as a bare id or
 * as an embedded object and ends with a product id either way, while writing gives the id alone. A
 * changed quantity makes a new line, and the log text of a list is built from the same JSON that
 * toJson gives.
 */
#include "models/transaction_item.h"

#include <QStringList>

namespace kelmora {

TransactionItem::TransactionItem(std::optional<QString> id, QString organizationId,
                                 std::optional<QString> transactionId, QString productId,
                                 std::optional<Product> product, qint64 quantity, double priceAtSale)
    : m_id(std::move(id)), m_organizationId(std::move(organizationId)),
      m_transactionId(std::move(transactionId)), m_productId(std::move(productId)),
      m_product(std::move(product)), m_quantity(quantity), m_priceAtSale(priceAtSale)
{
}

TransactionItem TransactionItem::fromJson(const Json &json)
{
    json::requireObject(json, "item");
    // With "p1" the product id is p1 and `product` stays empty; with {"_id": "p1", ...} `product`
    // is filled and the id is again p1.
    const Json &productValue = json::valueOf(json, "productId");
    std::optional<Product> product;
    if (productValue.is_object())
        product = Product::fromJson(productValue);

    std::optional<QString> id = json::optionalString(json, "_id");
    QString organizationId = json::requireString(json, "organizationId");
    std::optional<QString> transactionId = json::optionalString(json, "transactionId");

    // A value that is neither text nor object, null included, ends in requireObject's error, so no
    // line is made without a product id.
    QString productId = productValue.is_string() ? json::toQString(productValue)
                                                 : json::requireString(json::requireObject(productValue, "productId"), "_id");

    const qint64 quantity = json::requireInteger(json, "quantity");
    const double priceAtSale = json::requireDouble(json, "priceAtSale");
    // Not kept, but a malformed timestamp still makes the line invalid.
    (void)json::optionalDateTime(json, "createdAt");
    (void)json::optionalDateTime(json, "updatedAt");

    return TransactionItem(std::move(id), std::move(organizationId), std::move(transactionId),
                           std::move(productId), std::move(product), quantity, priceAtSale);
}

Json TransactionItem::toJson() const
{
    Json out = Json::object();
    if (m_id)
        out["_id"] = json::fromQString(*m_id);
    out["transactionId"] = json::fromOptional(m_transactionId);
    out["productId"] = json::fromQString(m_productId);
    out["quantity"] = m_quantity;
    out["priceAtSale"] = m_priceAtSale;
    return out;
}

// Keeps the id, the product and the price at sale, so a new quantity does not bring in a newer
// product price.
TransactionItem TransactionItem::copyWith(qint64 quantity) const
{
    return TransactionItem(m_id, m_organizationId, m_transactionId, m_productId, m_product, quantity,
                           m_priceAtSale);
}

// An empty list gives the text of an empty array, since `list` starts as one.
QString displayText(const QList<TransactionItem> &items)
{
    Json list = Json::array();
    for (const TransactionItem &item : items)
        list.push_back(item.toJson());
    return json::displayText(list);
}

} // namespace kelmora
