/*
 * Turns one sale into the texts of the invoice page, a PDF invoice and a reprinted receipt. The
 * load must find the transaction id and the sales provider already set; it writes the sale or the
 * error, clears the loading flag and emits `changed`, which makes QML read the texts again and
 * makes the line list compare itself with its last version. The two print paths start from that
 * loaded sale and work on copies or resolved content, so a later reload does not alter a document
 * under way.
 */
#include "ui/screens/invoice/invoice_page_state.h"

#include "core/after_wait.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/transient_messages.h"
#include "platform/print_share_service.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "ui/screens/invoice/invoice_pdf.h"
#include "ui/screens/invoice/receipt_printing.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>
#include <QVariantMap>

#include <memory>

namespace kelmora {

namespace {

const QString kNotAvailable = QStringLiteral("N/A");

// The end of an operation nobody waits for: a failure is reported on the
// console and goes no further.
QCoro::Task<void> unawaited(QCoro::Task<void> task)
{
    // QCoro tasks start at once and keep running when their handle is dropped, so the callers
    // discard the returned task. Without this catch, the exception would stay in that dropped task
    // and nobody would see it.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Unhandled Exception: ") + errorText(e));
    }
}

// The document's bytes, written on a thread of the global pool. The content
// is the worker's own copy; painting a PDF needs no GUI thread.
QFuture<QByteArray> writePdfInBackground(InvoicePdfContent content)
{
    // QThreadPool takes a copyable function, while QPromise can only be moved; the shared pointer
    // makes the lambda copyable and keeps the promise alive until the worker is done.
    auto promise = std::make_shared<QPromise<QByteArray>>();
    QFuture<QByteArray> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, content = std::move(content)] {
        try {
            promise->addResult(invoice_pdf::toPdf(content));
        } catch (...) {
            // An exception must not leave a pool thread, so it travels through the future to the
            // coroutine that waits for the bytes.
            promise->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike. The future finishes here, which
        // resumes the waiting coroutine; a QPromise destroyed unfinished would cancel its future
        // instead.
        promise->finish();
    });
    return future;
}

// The sale with `id` through `sales` (held until it has answered, even if
// the registry replaces it meanwhile), or what the page shows when that
// failed.
struct LoadedSale
{
    std::optional<Transaction> transaction;
    std::optional<QString> error;
};

// Reports failure as a value instead of throwing, so the page has one place that handles both
// ends. When the provider answers without a sale, both fields stay empty: the page then shows no
// error, and printing stays off.
QCoro::Task<LoadedSale> loadSale(SalesProvider *sales, QString id)
{
    try {
        // Checked inside the try, so a missing provider ends as the same "Failed to load
        // transaction: " text as a failed request.
        if (!sales)
            throw AppException(QStringLiteral("The sales state is not available"));
        const auto keep = sales->keepAlive();
        auto asking = sales->getTransactionById(std::move(id));
        std::optional<Transaction> found = co_await std::move(asking);
        co_return LoadedSale{std::move(found), std::nullopt};
    } catch (const std::exception &e) {
        co_return LoadedSale{std::nullopt, QStringLiteral("Failed to load transaction: ") + errorText(e)};
    }
}

// A receipt print that says when it has reached the printer, whether or not
// the page is still open by then.
QCoro::Task<bool> announced(QCoro::Task<bool> printing)
{
    // If printing throws, the exception passes through here and no message is shown; a result of
    // false is handed on silently too.
    const bool printed = co_await std::move(printing);
    if (printed)
        TransientMessages::instance()->showDefault(QStringLiteral("Receipt sent to the printer."));
    co_return printed;
}

} // namespace

InvoicePageState::InvoicePageState(QObject *parent) : QObject(parent)
{
    // Whatever changed (the sale, the products, the customers), the lines
    // are worked out again and passed on only when they differ.
    connect(this, &InvoicePageState::changed, this, &InvoicePageState::refreshLines);
}

InvoicePageState::~InvoicePageState() = default;

// QML calls this once the initial property values are assigned. Loading from the constructor would
// find an empty id and no sales provider.
void InvoicePageState::componentComplete()
{
    unawaited(_fetchTransactionDetails());
}

// The page does not own its providers. The QPointer turns null when the provider is destroyed, so
// callers have to expect null here and in the two getters below.
ProductProvider *InvoicePageState::productProvider() const
{
    return m_productProvider;
}

CustomerProvider *InvoicePageState::customerProvider() const
{
    return m_customerProvider;
}

SalesProvider *InvoicePageState::salesProvider() const
{
    return m_salesProvider;
}

// Only stores the id. A sale already shown stays until the next load, which `retry` can start.
void InvoicePageState::setTransactionId(const QString &id)
{
    if (id == m_transactionId)
        return;
    m_transactionId = id;
    emit transactionIdChanged();
}

void InvoicePageState::watch(StateObject *provider, QMetaObject::Connection &connection)
{
    // Drops the link to the previous provider first; otherwise a replaced provider would go on
    // triggering `changed`. Disconnecting an empty connection, as on the first call, does nothing.
    disconnect(connection);
    connection = {};
    if (provider)
        connection = connect(provider, &StateObject::changed, this, &InvoicePageState::changed);
}

// The new pointer is stored before the signals go out, because `changed` leads straight to
// refreshLines, which looks up product names through it.
void InvoicePageState::setProductProvider(ProductProvider *provider)
{
    if (provider == m_productProvider)
        return;
    m_productProvider = provider;
    watch(provider, m_productWatch);
    emit providersChanged();
    emit changed();
}

void InvoicePageState::setCustomerProvider(CustomerProvider *provider)
{
    if (provider == m_customerProvider)
        return;
    m_customerProvider = provider;
    watch(provider, m_customerWatch);
    emit providersChanged();
    emit changed();
}

// Neither watched nor followed by `changed`: the sales provider is read only when a load starts,
// and none of the displayed texts depends on it.
void InvoicePageState::setSalesProvider(SalesProvider *provider)
{
    if (provider == m_salesProvider)
        return;
    m_salesProvider = provider;
    emit providersChanged();
}

// Clears the error but keeps the sale of an earlier load, so a reload that fails leaves that sale
// in place beside the new error.
QCoro::Task<void> InvoicePageState::_fetchTransactionDetails()
{
    _isLoading = true;
    _errorMessage.reset();
    emit changed();

    // Started into a named task: no temporaries inside the co_await.
    auto loading = afterWait(this, loadSale(m_salesProvider.data(), m_transactionId), [this](const LoadedSale &loaded) {
        // The sale (or the failure) and the end of the load: one change.
        if (loaded.error)
            _errorMessage = loaded.error;
        else
            _transaction = loaded.transaction;
        _isLoading = false;
        emit changed();
    });
    co_await std::move(loading);
}

// The sale and its items come by value because the coroutine outlives the call that started it;
// references could dangle after the first suspension.
QCoro::Task<void> InvoicePageState::_generatePdfInvoice(Transaction transaction,
                                                        QList<TransactionItem> items,
                                                        ProductProvider *productProvider,
                                                        CustomerProvider *customerProvider)
{
    const QPointer<ProductProvider> products(productProvider);
    const QPointer<CustomerProvider> customers(customerProvider);
    // Runs both lookups right here on the calling thread. What comes back holds plain values, so
    // the worker never touches a provider.
    const InvoicePdfContent content = invoice_pdf::contentOf(
        transaction, items,
        [products](const QString &productId) -> std::optional<QString> {
            if (!products)
                return std::nullopt;
            const auto product = products->getProductById(productId);
            return product ? std::optional<QString>(product->name()) : std::nullopt;
        },
        [customers](const QString &customerId) -> std::optional<InvoicePdfCustomer> {
            if (!customers)
                return std::nullopt;
            const auto customer = customers->getCustomerById(customerId);
            if (!customer)
                return std::nullopt;
            return InvoicePdfCustomer{customer->name(), customer->email(), customer->phone()};
        });

    // One document, built once: every page format the service asks for
    // gets these same bytes. Writing it takes a few frames' time, so it is
    // written on a worker thread and the window keeps drawing meanwhile; the
    // content is a resolved copy, so nothing else is shared with the worker.
    // A page closed in the meantime drops the document.
    const QPointer<InvoicePageState> self(this);
    // The page may be destroyed during this wait, which is why `self` is tested before going on.
    // The code after it uses only locals, so it needs no further test.
    const QByteArray pdf = co_await writePdfInBackground(content);
    if (!self)
        co_return;
    PrintDocument document;
    document.onLayout = [pdf](const QPageLayout &) { return pdf; };
    // This way of printing draws the content anew on the given device instead of sending the
    // finished bytes, so it captures the content as well.
    document.printOnto = [content](QPagedPaintDevice &printer) { invoice_pdf::print(printer, content); };
    const auto service = PrintShareService::instance();
    co_await service->layoutPdf(std::move(document));
}

void InvoicePageState::retry()
{
    unawaited(_fetchTransactionDetails());
}

// canPrint guards the dereference of the optional sale. Passing `*_transaction` by value gives the
// coroutine its own copy.
void InvoicePageState::printInvoice()
{
    if (!canPrint())
        return;
    unawaited(_generatePdfInvoice(*_transaction, _transaction->items(), m_productProvider,
                                  m_customerProvider));
}

bool InvoicePageState::canPrintReceipt() const
{
    return canPrint() && receipt_printing::available();
}

void InvoicePageState::printReceipt()
{
    reprintReceipt();
}

// Returns false without printing when the receipt action is not available or a receipt of this
// page is still on its way, so a double tap prints once.
QCoro::Task<bool> InvoicePageState::reprintReceipt()
{
    if (!canPrintReceipt() || m_receiptPrinting)
        co_return false;
    // Set before `changed` is emitted and before printing begins, so a second call made from
    // either finds the guard closed.
    m_receiptPrinting = true;
    emit changed();
    // A reprint is no sale: the drawer stays shut.
    auto printing = receipt_printing::print(
            receipt_printing::contentOf(*_transaction, _transaction->items(), m_productProvider), false);
    // The message sits in the inner task and needs no page, whereas resetting the flag touches
    // this object and is therefore left to the outer wait.
    auto announcing = afterWait(this, announced(std::move(printing)), [this](bool) {
        m_receiptPrinting = false;
        emit changed();
    });
    co_return co_await std::move(announcing);
}

QString InvoicePageState::invoiceTitle() const
{
    return _transaction ? QStringLiteral("Invoice #") + _transaction->id().value_or(QString()) : QString();
}

QString InvoicePageState::dateText() const
{
    return _transaction ? QStringLiteral("Date: ")
                              + _transaction->transactionDate().format(QStringLiteral("yyyy-MM-dd HH:mm"))
                        : QString();
}

QString InvoicePageState::processedByText() const
{
    return _transaction ? QStringLiteral("Processed by: User ID ") + _transaction->userId() : QString();
}

// Decided by the customer id alone. A sale that has an id but carries no customer record still
// shows the block, with "N/A" in its three rows.
bool InvoicePageState::hasCustomerBlock() const
{
    return _transaction && _transaction->customerId().has_value();
}

// Reads the customer carried by the sale itself, unlike the PDF, which asks the customer provider
// by id.
QString InvoicePageState::customerNameText() const
{
    if (!hasCustomerBlock())
        return {};
    const auto &customer = _transaction->customer();
    return QStringLiteral("Customer: ") + (customer ? customer->name() : kNotAvailable);
}

QString InvoicePageState::customerEmailText() const
{
    if (!hasCustomerBlock())
        return {};
    const auto &customer = _transaction->customer();
    return QStringLiteral("Email: ") + (customer ? customer->email().value_or(kNotAvailable) : kNotAvailable);
}

QString InvoicePageState::customerPhoneText() const
{
    if (!hasCustomerBlock())
        return {};
    const auto &customer = _transaction->customer();
    return QStringLiteral("Phone: ") + (customer ? customer->phone().value_or(kNotAvailable) : kNotAvailable);
}

// Shares its fallback rule with the PDF, so page and document name a product alike as long as the
// provider gives the same answer.
QString InvoicePageState::productNameOf(const TransactionItem &item) const
{
    std::optional<QString> loaded;
    if (m_productProvider) {
        if (const auto product = m_productProvider->getProductById(item.productId()))
            loaded = product->name();
    }
    return invoice_pdf::lineProductName(item, loaded);
}

void InvoicePageState::refreshLines()
{
    QVariantList now = linesNow();
    // Compares the maps text by text. A stock update that leaves all names alone ends here, and
    // the rows in QML are kept.
    if (now == m_lines)
        return;
    m_lines = std::move(now);
    emit linesChanged();
}

QVariantList InvoicePageState::linesNow() const
{
    QVariantList out;
    if (!_transaction)
        return out;
    for (const auto &item : _transaction->items()) {
        out.append(QVariantMap{
            {QStringLiteral("description"), QString::number(item.quantity()) + QStringLiteral(" x ") + productNameOf(item)},
            {QStringLiteral("unitPrice"), money::dollars(item.priceAtSale())},
            {QStringLiteral("lineTotal"), money::dollars(static_cast<double>(item.quantity()) * item.priceAtSale())},
        });
    }
    return out;
}

QString InvoicePageState::subtotalText() const
{
    return _transaction ? money::dollars(_transaction->totalAmount() + _transaction->discount()) : QString();
}

// The minus sign is part of the text, so a sale without a discount reads "-$0.00".
QString InvoicePageState::discountText() const
{
    return _transaction ? QStringLiteral("-") + money::dollars(_transaction->discount()) : QString();
}

QString InvoicePageState::totalPaidText() const
{
    return _transaction ? money::dollars(_transaction->totalAmount()) : QString();
}

QString InvoicePageState::amountTenderedText() const
{
    return _transaction ? money::dollars(_transaction->amountTendered()) : QString();
}

QString InvoicePageState::changeDueText() const
{
    return _transaction ? money::dollars(_transaction->changeAmount()) : QString();
}

} // namespace kelmora
