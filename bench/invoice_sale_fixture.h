#pragma once

// The sale both PDF benchmarks print: 30 lines, a customer, a discount, with
// the product and customer lookups the invoice page would make (one product
// in ten not loaded, so "Unknown Product").

#include "models/transaction.h"
#include "ui/screens/invoice/invoice_pdf.h"

namespace kelmora::bench {

inline Transaction saleOf(int lines)
{
    QList<TransactionItem> items;
    double total = 0;
    for (int i = 0; i < lines; ++i) {
        const double price = 1.25 + i;
        items << TransactionItem(QStringLiteral("i-%1").arg(i), QStringLiteral("org-1"), QStringLiteral("t-1"),
                                 QStringLiteral("p-%1").arg(i), std::nullopt, i + 1, price);
        total += (i + 1) * price;
    }
    Transaction::Fields f;
    f.id = QStringLiteral("t-1");
    f.organizationId = QStringLiteral("org-1");
    f.userId = QStringLiteral("user-1");
    f.customerId = QStringLiteral("c-1");
    f.transactionDate = DateTime::parseIso(QStringLiteral("2025-03-04T09:05:00"));
    f.totalAmount = total - 5.0;
    f.paymentMethod = QStringLiteral("Cash");
    f.discount = 5.0;
    f.amountTendered = total;
    f.changeAmount = 5.0;
    f.items = items;
    return Transaction(std::move(f));
}

inline std::optional<QString> productNameOf(const QString &id)
{
    if (id.endsWith(QLatin1Char('7')))
        return std::nullopt; // not loaded: "Unknown Product"
    return QStringLiteral("Product ") + id;
}

inline std::optional<InvoicePdfCustomer> customerOf(const QString &)
{
    return InvoicePdfCustomer{QStringLiteral("Ann Lee"), QStringLiteral("ann@example.com"), QStringLiteral("555-0101")};
}

inline InvoicePdfContent invoiceOf(const Transaction &sale)
{
    return invoice_pdf::contentOf(sale, sale.items(), productNameOf, customerOf);
}

} // namespace kelmora::bench
