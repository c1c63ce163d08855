#pragma once

#include "ui/screens/invoice/invoice_pdf.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

namespace kelmora {

class ProductProvider;
class Transaction;
class TransactionItem;

// Prints a sale's receipt on the shop's receipt printer through the
// platform's print/share service. Nothing here waits on the UI thread: the
// receipt is drawn and sent on the printer's own thread. A receipt that
// cannot be printed is reported in a transient message ("Receipt not
// printed: " and why) and on the console; it never fails anything else.
namespace receipt_printing {

inline const QString failurePrefix = QStringLiteral("Receipt not printed: ");

// A receipt printer is set up.
bool available();

// True for the payment methods that go into the cash drawer ("Cash").
bool opensDrawer(const QString &paymentMethod);

// The receipt's texts: product names from `products` (the loaded
// catalogue), else from the product the line carries, else from
// `soldLines` (the cart the sale was made from), else "Unknown Product".
InvoicePdfContent contentOf(const Transaction &transaction, const QList<TransactionItem> &items,
                            ProductProvider *products, const QList<TransactionItem> &soldLines = {});

// Prints the receipt; true once the printer has taken it. Never throws.
QCoro::Task<bool> print(InvoicePdfContent content, bool openDrawer);

// Right after a sale is recorded: prints the stored sale's receipt, with a
// drawer pulse first when it was paid in cash. Does nothing without a
// receipt printer; runs on by itself.
void printAfterSale(const Transaction &stored, const QList<TransactionItem> &soldLines, ProductProvider *products);

} // namespace receipt_printing
} // namespace kelmora
