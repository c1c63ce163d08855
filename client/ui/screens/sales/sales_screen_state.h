#pragma once

#include "models/customer.h"
#include "models/product.h"
#include "models/transaction_item.h"
#include "ui/screens/sales/confirmation_request.h"
#include "ui/screens/sales/sales_cart_model.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kelmora {

class AuthProvider;
class CustomerProvider;
class ProductProvider;
class SalesProvider;

// The new-sale screen's own state and logic: the cart, the chosen customer,
// the discount, amount-tendered and search fields, the amounts derived from
// them, and the processing of a sale from the first check to the invoice.
//
// Money is held in whole cents: prices, the typed discount and the typed
// amount tendered are each rounded to the cent once, when read, and every sum,
// difference and comparison is done on integers. The discount in force is the
// typed value limited to between 0 and the current subtotal, worked out
// afresh whenever the text or the cart changes, so the total due is never
// negative.
//
// The four state objects come from the screen (bound to the state registry)
// and may be replaced at any time; a sale in progress keeps the ones it
// started with. The screen answers the confirmation question through
// answerConfirmation() and pushes the invoice page on invoiceRequested().
// Once the screen is closed (close(), or destruction) nothing more is shown
// or pushed: a recording still in flight then completes on the back end and
// its stock updates are still sent, silently.
class SalesScreenState : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kelmora::ProductProvider *productProvider READ productProvider WRITE setProductProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::CustomerProvider *customerProvider READ customerProvider WRITE setCustomerProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::SalesProvider *salesProvider READ salesProvider WRITE setSalesProvider NOTIFY providersChanged)
    Q_PROPERTY(kelmora::AuthProvider *authProvider READ authProvider WRITE setAuthProvider NOTIFY providersChanged)

    Q_PROPERTY(kelmora::SalesCartModel *cart READ cart CONSTANT)
    Q_PROPERTY(bool cartIsEmpty READ cartIsEmpty NOTIFY changed)

    // The three fields' texts, as typed.
    Q_PROPERTY(QString discountInput READ discountInput WRITE setDiscountInput NOTIFY changed)
    Q_PROPERTY(QString amountTenderedInput READ amountTenderedInput WRITE setAmountTenderedInput NOTIFY changed)
    Q_PROPERTY(QString searchInput READ searchInput WRITE setSearchInput NOTIFY changed)

    Q_PROPERTY(bool hasCustomer READ hasCustomer NOTIFY changed)
    Q_PROPERTY(QString customerName READ customerName NOTIFY changed)
    // phone, else email, else empty.
    Q_PROPERTY(QString customerSubtitle READ customerSubtitle NOTIFY changed)

    // Money texts, "$1,234.50".
    Q_PROPERTY(QString subtotalText READ subtotalText NOTIFY changed)
    Q_PROPERTY(QString discountText READ discountText NOTIFY changed)
    Q_PROPERTY(QString totalAmountDueText READ totalAmountDueText NOTIFY changed)
    Q_PROPERTY(QString amountTenderedText READ amountTenderedText NOTIFY changed)
    Q_PROPERTY(QString changeAmountText READ changeAmountText NOTIFY changed)

    // A sale of this screen is being confirmed or recorded, or the sales
    // state is busy: the process button is disabled.
    Q_PROPERTY(bool isProcessing READ isProcessing NOTIFY changed)
    // A recording is running: the process button reads "Processing...".
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
    Q_PROPERTY(bool confirmationPending READ confirmationPending NOTIFY changed)

public:
    static constexpr int kSearchDelayMs = 400;
    // Shown when the back end did not confirm a sale and the journal keeps it.
    static constexpr const char *kSaleWaitingMessage =
        "No answer from the back end. The sale is saved on this till and will be sent when the back end answers.";

    explicit SalesScreenState(QObject *parent = nullptr);
    ~SalesScreenState() override;

    ProductProvider *productProvider() const { return m_productProvider; }
    CustomerProvider *customerProvider() const { return m_customerProvider; }
    SalesProvider *salesProvider() const { return m_salesProvider; }
    AuthProvider *authProvider() const { return m_authProvider; }
    void setProductProvider(ProductProvider *provider);
    void setCustomerProvider(CustomerProvider *provider);
    void setSalesProvider(SalesProvider *provider);
    void setAuthProvider(AuthProvider *provider);

    SalesCartModel *cart() const { return m_cart; }
    bool cartIsEmpty() const { return m_cart->isEmpty(); }
    QList<TransactionItem> _cartItems() const { return m_cart->items(); }
    const std::optional<Customer> &_selectedCustomer() const { return m_selectedCustomer; }

    QString discountInput() const { return m_discountInput; }
    QString amountTenderedInput() const { return m_amountTenderedInput; }
    QString searchInput() const { return m_searchInput; }
    // Each runs the field's listener, as typing does.
    void setDiscountInput(const QString &text);
    void setAmountTenderedInput(const QString &text);
    void setSearchInput(const QString &text);

    bool hasCustomer() const { return m_selectedCustomer.has_value(); }
    QString customerName() const;
    QString customerSubtitle() const;

    // The amounts, in cents, computed afresh at every use.
    qint64 _subtotalAmount() const;
    qint64 _discount() const;
    qint64 _totalAmountDue() const;
    qint64 _amountTendered() const;
    qint64 _changeAmount() const;

    QString subtotalText() const;
    // With a minus sign before the money: "-$5.00".
    QString discountText() const;
    QString totalAmountDueText() const;
    QString amountTenderedText() const;
    QString changeAmountText() const;

    bool isProcessing() const;
    bool isRecording() const;
    bool confirmationPending() const { return bool(m_confirmation); }

    // The product under the cart line: the loaded one when the catalogue
    // holds it, else the one the line was made from.
    std::optional<Product> productOfLine(const TransactionItem &line) const;

    // Adds one unit of the product.
    void _addProductToCart(const Product &product);
    // Row of the product state's loaded list (what a product card shows).
    Q_INVOKABLE void _addProductToCart(int productRow);
    // Sets the quantity of the line with that key (below 1 removes it).
    Q_INVOKABLE void _updateCartItemQuantity(int lineKey, qint64 quantity);
    Q_INVOKABLE void _removeCartItem(int lineKey);
    Q_INVOKABLE void _clearCart();
    Q_INVOKABLE void _onDiscountChanged();
    Q_INVOKABLE void _calculateChange();
    // Asks the screen to open the customer sheet.
    Q_INVOKABLE void _showCustomerSelectionSheet();
    void _selectCustomer(const Customer &customer);
    // Row of the customer state's loaded list (what the sheet shows).
    Q_INVOKABLE void _selectCustomer(int customerRow);
    Q_INVOKABLE void _clearSelectedCustomer();
    // Starts processing the sale; nothing happens while one is in progress.
    Q_INVOKABLE void _processSale();
    // The same, for callers that wait for it to end.
    QCoro::Task<void> processSale();

    // The confirmation dialog's answer to the pending question.
    enum class Answer { Yes = 0, No = 1, Dismissed = 2 };
    Q_ENUM(Answer)
    Q_INVOKABLE void answerConfirmation(kelmora::SalesScreenState::Answer answer);

    // The dialog's figures, as they will be recorded.
    Q_INVOKABLE QVariantMap confirmationFigures() const;

    // After the screen's first frame: starts the product and customer loads.
    Q_INVOKABLE void opened();
    // The screen goes away: the pending search is dropped, a pending question
    // counts as unanswered, and nothing more is shown or pushed.
    Q_INVOKABLE void close();
    bool isClosed() const { return m_closed; }

signals:
    void changed();
    void providersChanged();
    void customerSheetRequested();
    // Open the confirmation dialog; answer with answerConfirmation().
    void confirmationRequested();
    // Push the invoice page of the sale just recorded.
    void invoiceRequested(const QString &transactionId);
    // The screen has gone away: its dialogs and sheets close too.
    void closed();

private:
    struct SaleSnapshot;

    void _runSearch();
    void _showFailure(const QString &text) const;
    void _showSuccess(const QString &text) const;
    void _showReset(const QString &text) const;

    SalesCartModel *m_cart;
    std::optional<Customer> m_selectedCustomer;
    QString m_discountInput;
    QString m_amountTenderedInput;
    QString m_searchInput;
    QTimer m_searchDebounce;

    QPointer<ProductProvider> m_productProvider;
    QPointer<CustomerProvider> m_customerProvider;
    QPointer<SalesProvider> m_salesProvider;
    QPointer<AuthProvider> m_authProvider;
    QMetaObject::Connection m_productWatch;
    QMetaObject::Connection m_salesWatch;

    std::shared_ptr<ConfirmationRequest<Answer>> m_confirmation;
    std::optional<QVariantMap> m_confirmationFigures;
    bool m_recording = false;
    bool m_closed = false;
};

} // namespace kelmora
