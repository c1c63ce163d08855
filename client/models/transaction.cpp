/*
 * Turns sale records from JSON into immutable values and back, and logs a failed read before
 * passing the error on. fromJson wraps readJson, which fills a local Fields step by step and
 * builds the Transaction only at the end, so an error midway leaves nothing behind. A source
 * location moves along with the reading, so that the log can name a place even for errors that
 * carry none.
 */
#include "models/transaction.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/money.h"

#include <QFileInfo>

namespace kelmora {

namespace {

QString locationText(const std::source_location &where)
{
    return QFileInfo(QString::fromUtf8(where.file_name())).fileName() + QLatin1Char(':')
           + QString::number(where.line());
}

} // namespace

Transaction::Transaction(Fields fields) : m_f(std::move(fields)) {}

Transaction Transaction::fromJson(const Json &json)
{
    // Type errors know the check that failed; for other errors the step being
    // read is the closest place there is.
    std::source_location step = std::source_location::current();
    try {
        return readJson(json, step);
    } catch (const TypeError &e) {
        console::print(QStringLiteral("Error in Transaction.fromJson at ") + e.locationText()
                       + QStringLiteral(": ") + errorText(e));
        throw;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error in Transaction.fromJson at ") + locationText(step)
                       + QStringLiteral(": ") + errorText(e));
        // A bare throw passes on the same exception object; `throw e` would cut it down to a
        // std::exception.
        throw;
    }
}

// `step` is a reference because fromJson reads it after an exception has ended this function. Move
// it forward before a read whose errors carry no location.
Transaction Transaction::readJson(const Json &json, std::source_location &step)
{
    using Loc = std::source_location;
    json::requireObject(json, "transaction");
    Fields f;

    step = Loc::current();
    const Json &items = json::valueOf(json, "items");
    // Anything but an array gives a sale without lines; one bad entry in an array fails the whole
    // sale.
    if (items.is_array()) {
        for (const Json &entry : items)
            f.items.append(TransactionItem::fromJson(json::requireObject(entry, "items")));
    }

    step = Loc::current();
    // An object here is the customer itself, and customerId then stays unset. A text is kept as
    // the id, with the details taken from `customer` if that is an object. With null, `customer`
    // is not looked at.
    const Json &customerIdValue = json::valueOf(json, "customerId");
    if (customerIdValue.is_object()) {
        f.customer = Customer::fromJson(customerIdValue);
    } else if (!customerIdValue.is_null()) {
        const Json &customerValue = json::valueOf(json, "customer");
        if (customerValue.is_object())
            f.customer = Customer::fromJson(customerValue);
    }

    f.id = json::optionalString(json, "_id");
    f.organizationId = json::requireString(json, "organizationId");
    f.userId = json::requireString(json, "userId");
    if (customerIdValue.is_string())
        f.customerId = json::toQString(customerIdValue);

    step = Loc::current();
    f.transactionDate = DateTime::parseIso(json::requireString(json, "transactionDate"));

    f.totalAmount = json::requireDouble(json, "totalAmount");
    f.paymentMethod = json::requireString(json, "paymentMethod");
    // The default argument is evaluated where the lambda is called, so requireDouble is handed the
    // line of the amount being read. Null counts as 0.0.
    const auto amountOrZero = [&json](const char *key, Loc where = Loc::current()) {
        return json::valueOf(json, key).is_null() ? 0.0 : json::requireDouble(json, key, where);
    };
    f.discount = amountOrZero("discount");
    f.amountTendered = amountOrZero("amountTendered");
    f.changeAmount = amountOrZero("changeAmount");

    // Not kept, but malformed timestamps still make the record invalid.
    step = Loc::current();
    (void)json::optionalDateTime(json, "createdAt");
    step = Loc::current();
    (void)json::optionalDateTime(json, "updatedAt");

    return Transaction(std::move(f));
}

Json Transaction::toJson() const
{
    Json lines = Json::array();
    for (const TransactionItem &item : m_f.items)
        lines.push_back(item.toJson());

    Json out = Json::object();
    out["organizationId"] = json::fromQString(m_f.organizationId);
    out["userId"] = json::fromQString(m_f.userId);
    out["customerId"] = json::fromOptional(m_f.customerId);
    out["transactionDate"] = json::fromQString(m_f.transactionDate.toIsoString());
    out["totalAmount"] = m_f.totalAmount;
    out["paymentMethod"] = json::fromQString(m_f.paymentMethod);
    out["discount"] = m_f.discount;
    out["amountTendered"] = m_f.amountTendered;
    out["changeAmount"] = m_f.changeAmount;
    // readJson takes the lines from `items`, so this output is not a form that fromJson reads back
    // in full.
    out["cartItems"] = std::move(lines);
    return out;
}

QString Transaction::formattedTotalAmount() const
{
    return money::dollars(m_f.totalAmount);
}

} // namespace kelmora
