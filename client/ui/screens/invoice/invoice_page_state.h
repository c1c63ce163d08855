#pragma once

#include "models/transaction.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

Q_MOC_INCLUDE("providers/customer_provider.h")
Q_MOC_INCLUDE("providers/product_provider.h")
Q_MOC_INCLUDE("providers/sales_provider.h")

namespace kelmora {

class CustomerProvider;
class ProductProvider;
class SalesProvider;

// The invoice page's state: loads one sale by id through the sales state and
// shows it with product names from the loaded products; its print action
// builds the PDF invoice and hands it to the print/share service.
//
// The page owns this object. Loading starts when the object is complete (the
// page's creation); a load that ends after the page has gone drops its result
// without touching anything. The page watches the product and customer state
// objects: each of their notifications is passed on as `changed`.
class InvoicePageState : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString transactionId READ transactionId WRITE setTransactionId NOTIFY transactionIdChanged)
    Q_PROPERTY(kelmora::ProductProvider *productProvider READ productProvider WRITE setProductProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider WRITE setCustomerProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::SalesProvider *salesProvider READ salesProvider WRITE setSalesProvider NOTIFY providersChanged)

    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    // Empty when there is none.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasTransaction READ hasTransaction NOTIFY changed)
    // The print action is offered: loaded, with a sale.
    Q_PROPERTY(bool canPrint READ canPrint NOTIFY changed)
    // The "Print receipt" action is offered: a receipt printer is set up and
    // the sale is loaded. It stays after a failed print.
    Q_PROPERTY(bool canPrintReceipt READ canPrintReceipt NOTIFY changed)
    // A receipt of this page is on its way to the printer.
    Q_PROPERTY(bool receiptPrinting READ receiptPrinting NOTIFY changed)

    // The invoice's texts (empty without a sale).
    Q_PROPERTY(QString invoiceTitle READ invoiceTitle NOTIFY changed)
    Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
    Q_PROPERTY(QString processedByText READ processedByText NOTIFY changed)
    Q_PROPERTY(bool hasCustomerBlock READ hasCustomerBlock NOTIFY changed)
    Q_PROPERTY(QString customerNameText READ customerNameText NOTIFY changed)
    Q_PROPERTY(QString customerEmailText READ customerEmailText NOTIFY changed)
    Q_PROPERTY(QString customerPhoneText READ customerPhoneText NOTIFY changed)
    // One map per line of the sale, in order: description ("3 x Tea"),
    // unitPrice and lineTotal (money texts). Notified only when a text
    // changes, so a notification of the product state that leaves the
    // names as they were (a stock update) does not rebuild the rows.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY linesChanged)
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY changed)
    // With the minus sign: "-$0.00".
    Q_PROPERTY(QString discountText READ discountText NOTIFY changed)
    Q_PROPERTY(QString totalPaidText READ totalPaidText NOTIFY changed)
    Q_PROPERTY(QString amountTenderedText READ amountTenderedText NOTIFY changed)
    Q_PROPERTY(QString changeDueText READ changeDueText NOTIFY changed)

public:
    explicit InvoicePageState(QObject *parent = nullptr);
    ~InvoicePageState() override;

    void classBegin() override {}
    void componentComplete() override;

    QString transactionId() const { return m_transactionId; }
    void setTransactionId(const QString &id);
    ProductProvider *productProvider() const;
    CustomerProvider *customerProvider() const;
    SalesProvider *salesProvider() const;
    void setProductProvider(ProductProvider *provider);
    void setCustomerProvider(CustomerProvider *provider);
    void setSalesProvider(SalesProvider *provider);

    bool isLoading() const { return _isLoading; }
    const std::optional<QString> &errorMessage() const { return _errorMessage; }
    QString errorMessageText() const { return _errorMessage.value_or(QString()); }
    bool hasError() const { return _errorMessage.has_value(); }
    const std::optional<Transaction> &transaction() const { return _transaction; }
    bool hasTransaction() const { return _transaction.has_value(); }
    bool canPrint() const { return !_isLoading && _transaction.has_value(); }
    bool canPrintReceipt() const;
    bool receiptPrinting() const { return m_receiptPrinting; }

    QString invoiceTitle() const;
    QString dateText() const;
    QString processedByText() const;
    bool hasCustomerBlock() const;
    QString customerNameText() const;
    QString customerEmailText() const;
    QString customerPhoneText() const;
    QVariantList lines() const { return m_lines; }
    QString subtotalText() const;
    QString discountText() const;
    QString totalPaidText() const;
    QString amountTenderedText() const;
    QString changeDueText() const;
    // The name the invoice gives the line's product.
    QString productNameOf(const TransactionItem &item) const;

    // Loads the sale; started on creation and by "Retry".
    QCoro::Task<void> _fetchTransactionDetails();
    // Builds the PDF invoice of the sale (written on a worker thread) and
    // hands it to the print/share service; completes when the service is
    // done with it, or as soon as the document is written when the page has
    // gone meanwhile. Product names and the customer are looked up before
    // the first suspension.
    QCoro::Task<void> _generatePdfInvoice(Transaction transaction, QList<TransactionItem> items,
                                          ProductProvider *productProvider,
                                          CustomerProvider *customerProvider);

    // For QML: each starts the operation without waiting for it.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void printInvoice();
    // Reprints the sale's receipt on the receipt printer (no drawer pulse).
    Q_INVOKABLE void printReceipt();
    // The same, for callers that wait for it; true once printed.
    QCoro::Task<bool> reprintReceipt();

signals:
    void changed();
    void linesChanged();
    void transactionIdChanged();
    void providersChanged();

private:
    void watch(QObject *provider, QMetaObject::Connection &connection);
    QVariantList linesNow() const;
    void refreshLines();

    QString m_transactionId;
    QPointer<ProductProvider> m_productProvider;
    QPointer<CustomerProvider> m_customerProvider;
    QPointer<SalesProvider> m_salesProvider;
    QMetaObject::Connection m_productWatch;
    QMetaObject::Connection m_customerWatch;

    std::optional<Transaction> _transaction;
    std::optional<QString> _errorMessage;
    bool _isLoading = true;
    bool m_receiptPrinting = false;
    QVariantList m_lines;
};

} // namespace kelmora
