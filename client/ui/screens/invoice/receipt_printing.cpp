/*
 * Builds a receipt's texts from a sale and hands them to the print service. printAfterSale() is
 * the path after a sale: it checks for a printer, resolves the names at once and starts print()
 * without waiting. print() gives the service a drawing function, which calls
 * receipt_image::render() with the paper width it is passed, and turns a failure into a message
 * and a false result.
 */
#include "ui/screens/invoice/receipt_printing.h"

#include "core/app_settings.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "core/transient_messages.h"
#include "models/transaction.h"
#include "models/transaction_item.h"
#include "platform/print_share_service.h"
#include "providers/product_provider.h"
#include "ui/screens/invoice/receipt_image.h"

#include <QPointer>

namespace kelmora::receipt_printing {

namespace {

// Takes the content by value, so it lives in the coroutine after the caller has returned. The
// result is dropped because print() reports failures itself.
QCoro::Task<void> printUnawaited(InvoicePdfContent content, bool openDrawer)
{
    co_await print(std::move(content), openDrawer);
}

} // namespace

bool available()
{
    return PrintShareService::instance()->hasReceiptPrinter();
}

bool opensDrawer(const QString &paymentMethod)
{
    // " cash " matches; "Cash card" does not.
    return paymentMethod.trimmed().compare(QLatin1String("Cash"), Qt::CaseInsensitive) == 0;
}

InvoicePdfContent contentOf(const Transaction &transaction, const QList<TransactionItem> &items,
                            ProductProvider *products, const QList<TransactionItem> &soldLines)
{
    // Tells a missing catalogue from a live one; without one the lookup goes on to the lines' own
    // products.
    const QPointer<ProductProvider> catalogue(products);
    return invoice_pdf::contentOf(
        transaction, items,
        [&](const QString &productId) -> std::optional<QString> {
            if (catalogue) {
                if (const auto product = catalogue->getProductById(productId))
                    return product->name();
            }
            // The invoice's lines come before the cart's; a line that carries no product is passed
            // over.
            for (const auto *list : {&items, &soldLines}) {
                for (const TransactionItem &item : *list) {
                    if (item.productId() == productId && item.product())
                        return item.product()->name();
                }
            }
            return std::nullopt;
        },
        {});
}

QCoro::Task<bool> print(InvoicePdfContent content, bool openDrawer)
{
    const auto service = PrintShareService::instance();
    if (!service->hasReceiptPrinter())
        co_return false;
    ReceiptDocument receipt;
    receipt.openDrawer = openDrawer;
    // The function owns its content, and the heading is read here, so drawing on the printer's
    // thread reads neither the settings nor the caller's data.
    receipt.render = [content = std::move(content), heading = AppSettings::receiptHeading()](int widthDots) {
        return receipt_image::render(content, heading, widthDots);
    };
    try {
        co_await service->printReceipt(std::move(receipt));
        co_return true;
    } catch (const std::exception &e) {
        const auto *error = dynamic_cast<const Error *>(&e);
        const QString text = failurePrefix + (error ? error->message() : errorText(e));
        console::print(text);
        TransientMessages::instance()->showFailure(text);
    }
    co_return false;
}

void printAfterSale(const Transaction &stored, const QList<TransactionItem> &soldLines, ProductProvider *products)
{
    if (!available())
        return;
    // A stored sale without lines is printed from the cart.
    const QList<TransactionItem> &items = stored.items().isEmpty() ? soldLines : stored.items();
    printUnawaited(contentOf(stored, items, products, soldLines), opensDrawer(stored.paymentMethod()));
}

} // namespace kelmora::receipt_printing
