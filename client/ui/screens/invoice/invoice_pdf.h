#pragma once

#include "core/date_time.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPainter;
class QPagedPaintDevice;

namespace kelmora {

class Transaction;
class TransactionItem;

// What the printed invoice shows, resolved once: product names and the
// customer are looked up before anything is drawn.
struct InvoicePdfCustomer
{
    QString name;
    std::optional<QString> email;
    std::optional<QString> phone;
};

struct InvoicePdfLine
{
    QString productName;
    qint64 quantity = 0;
    double priceAtSale = 0.0;
};

struct InvoicePdfContent
{
    QString transactionId;
    DateTime transactionDate;
    // Only when the sale names a customer and that customer was found.
    std::optional<InvoicePdfCustomer> customer;
    QList<InvoicePdfLine> lines;
    double totalAmount = 0.0;
    double discount = 0.0;
    double amountTendered = 0.0;
    double changeAmount = 0.0;
};

// The one-page A4 invoice of a sale. The same drawing serves the PDF bytes
// and a printer: anything paged that QPainter can draw on.
namespace invoice_pdf {

// A product's name by product id; nullopt when the product is not loaded.
using ProductNameLookup = std::function<std::optional<QString>(const QString &productId)>;
// A customer by customer id; nullopt when not found.
using CustomerLookup = std::function<std::optional<InvoicePdfCustomer>(const QString &customerId)>;

inline const QString unknownProduct = QStringLiteral("Unknown Product");

// The name a line of the invoice shows: the loaded product's (`loadedName`),
// else the name the sale record carries for the line, else "Unknown Product".
// An empty name counts as none.
QString lineProductName(const TransactionItem &item, const std::optional<QString> &loadedName);

// Resolves the texts of the invoice of `transaction` with the lines `items`.
// The customer is looked up once, and only when the sale has a customer id.
InvoicePdfContent contentOf(const Transaction &transaction, const QList<TransactionItem> &items,
                            const ProductNameLookup &productName,
                            const CustomerLookup &customer);

// A4 portrait with 2 cm margins on every side.
void setUpPage(QPagedPaintDevice &device);

// Draws the invoice on a device set up by setUpPage; `painter` is active on
// it. Coordinates are in points from the top-left of the content area.
void paint(QPainter &painter, const InvoicePdfContent &content);

// Sets the device's page up and draws the invoice on it (a printer, say).
void print(QPagedPaintDevice &device, const InvoicePdfContent &content);

// The invoice as a saved one-page PDF document.
QByteArray toPdf(const InvoicePdfContent &content);

} // namespace invoice_pdf
} // namespace kelmora
