#include "ui/screens/sales/sales_screen_state.h"

#include "core/console_log.h"
#include "core/date_time.h"
#include "core/errors.h"
#include "core/money.h"
#include "core/transient_messages.h"
#include "models/transaction.h"
#include "providers/auth_provider.h"
#include "providers/customer_provider.h"
#include "providers/product_provider.h"
#include "providers/sales_provider.h"
#include "ui/screens/invoice/receipt_printing.h"

#include <algorithm>

namespace kelmora {

namespace {

QString dollarsOfCents(qint64 cents)
{
    return money::dollars(money::fromCents(cents));
}

// C++ exceptions carry no stack trace; a type error knows where it was raised.
QString traceOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TypeError &e) {
        return QStringLiteral("at ") + e.locationText();
    } catch (...) {
    }
    return QStringLiteral("(not available)");
}

} // namespace

// What one sale records, taken when the sale is checked: the dialog shows
// these figures and the recording sends them with these lines.
struct SalesScreenState::SaleSnapshot
{
    QList<TransactionItem> lines;
    std::optional<Customer> customer;
    qint64 subtotal = 0;
    qint64 discount = 0;
    qint64 totalDue = 0;
    qint64 tendered = 0;
    qint64 change = 0;
};

SalesScreenState::SalesScreenState(QObject *parent)
    : QObject(parent), m_cart(new SalesCartModel(this))
{
    m_cart->setProductLookup([this](const TransactionItem &line) { return productOfLine(line); });
    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(kSearchDelayMs);
    connect(&m_searchDebounce, &QTimer::timeout, this, &SalesScreenState::_runSearch);
    // Every change of the cart changes the amounts (and the discount in force).
    connect(m_cart, &SalesCartModel::countChanged, this, &SalesScreenState::changed);
    connect(m_cart, &SalesCartModel::dataChanged, this, &SalesScreenState::changed);
}

SalesScreenState::~SalesScreenState()
{
    close();
}

void SalesScreenState::setProductProvider(ProductProvider *provider)
{
    if (m_productProvider == provider)
        return;
    disconnect(m_productWatch);
    m_productProvider = provider;
    if (provider)
        m_productWatch = connect(provider, &StateObject::changed, m_cart, &SalesCartModel::refreshProducts);
    m_cart->refreshProducts();
    emit providersChanged();
}

void SalesScreenState::setCustomerProvider(CustomerProvider *provider)
{
    if (m_customerProvider == provider)
        return;
    m_customerProvider = provider;
    emit providersChanged();
}

void SalesScreenState::setSalesProvider(SalesProvider *provider)
{
    if (m_salesProvider == provider)
        return;
    disconnect(m_salesWatch);
    m_salesProvider = provider;
    if (provider)
        m_salesWatch = connect(provider, &StateObject::changed, this, &SalesScreenState::changed);
    emit providersChanged();
    emit changed();
}

void SalesScreenState::setAuthProvider(AuthProvider *provider)
{
    if (m_authProvider == provider)
        return;
    m_authProvider = provider;
    emit providersChanged();
}

// ---- fields ----

void SalesScreenState::setDiscountInput(const QString &text)
{
    if (text == m_discountInput)
        return;
    m_discountInput = text;
    _onDiscountChanged();
}

void SalesScreenState::setAmountTenderedInput(const QString &text)
{
    if (text == m_amountTenderedInput)
        return;
    m_amountTenderedInput = text;
    _calculateChange();
}

void SalesScreenState::setSearchInput(const QString &text)
{
    if (text == m_searchInput)
        return;
    m_searchInput = text;
    emit changed();
    if (m_closed)
        return;
    // A new pause begins with every keystroke; only the last one searches.
    m_searchDebounce.start();
}

void SalesScreenState::_runSearch()
{
    if (m_closed || !m_productProvider)
        return;
    // A new listing for the typed text (an empty text lists everything). The
    // cart does not depend on the listing: its lines carry their products.
    m_productProvider->fetchProducts({.isNewSearchOrFilter = true, .searchQuery = m_searchInput});
}

void SalesScreenState::_onDiscountChanged()
{
    // The discount in force is derived from the text and the subtotal at
    // every use; the text stays as typed.
    _calculateChange();
}

void SalesScreenState::_calculateChange()
{
    emit changed();
}

// ---- customer ----

QString SalesScreenState::customerName() const
{
    return m_selectedCustomer ? m_selectedCustomer->name() : QString();
}

QString SalesScreenState::customerSubtitle() const
{
    if (!m_selectedCustomer)
        return {};
    if (m_selectedCustomer->phone())
        return *m_selectedCustomer->phone();
    return m_selectedCustomer->email().value_or(QString());
}

void SalesScreenState::_showCustomerSelectionSheet()
{
    emit customerSheetRequested();
}

void SalesScreenState::_selectCustomer(const Customer &customer)
{
    m_selectedCustomer = customer;
    emit changed();
    _showSuccess(QStringLiteral("Customer selected: ") + customer.name());
}

void SalesScreenState::_selectCustomer(int customerRow)
{
    if (!m_customerProvider)
        return;
    const auto &customers = m_customerProvider->customers();
    if (customerRow < 0 || customerRow >= customers.size())
        return;
    _selectCustomer(customers.at(customerRow));
}

void SalesScreenState::_clearSelectedCustomer()
{
    m_selectedCustomer.reset();
    emit changed();
    _showReset(QStringLiteral("Customer selection cleared."));
}

// ---- amounts ----

qint64 SalesScreenState::_subtotalAmount() const
{
    qint64 sum = 0;
    for (const auto &line : m_cart->lines())
        sum = money::addCents(sum, money::lineCents(line.item.quantity(), money::toCents(line.item.priceAtSale())));
    return sum;
}

qint64 SalesScreenState::_discount() const
{
    const qint64 subtotal = std::max<qint64>(0, _subtotalAmount());
    return std::clamp<qint64>(money::readCents(m_discountInput), 0, subtotal);
}

qint64 SalesScreenState::_totalAmountDue() const
{
    return _subtotalAmount() - _discount();
}

qint64 SalesScreenState::_amountTendered() const
{
    return money::readCents(m_amountTenderedInput);
}

qint64 SalesScreenState::_changeAmount() const
{
    const qint64 tendered = _amountTendered();
    const qint64 due = _totalAmountDue();
    return tendered > due ? tendered - due : 0;
}

QString SalesScreenState::subtotalText() const
{
    return dollarsOfCents(_subtotalAmount());
}

QString SalesScreenState::discountText() const
{
    return QLatin1Char('-') + dollarsOfCents(_discount());
}

QString SalesScreenState::totalAmountDueText() const
{
    return dollarsOfCents(_totalAmountDue());
}

QString SalesScreenState::amountTenderedText() const
{
    return dollarsOfCents(_amountTendered());
}

QString SalesScreenState::changeAmountText() const
{
    return dollarsOfCents(_changeAmount());
}

bool SalesScreenState::isProcessing() const
{
    return isRecording() || bool(m_confirmation);
}

bool SalesScreenState::isRecording() const
{
    return m_recording || (m_salesProvider && m_salesProvider->isLoading());
}

// ---- cart ----

std::optional<Product> SalesScreenState::productOfLine(const TransactionItem &line) const
{
    if (m_productProvider) {
        const auto &products = m_productProvider->products();
        const auto found = std::find_if(products.cbegin(), products.cend(), [&](const Product &product) {
            return product.id() == line.productId();
        });
        if (found != products.cend())
            return *found;
    }
    return line.product();
}

void SalesScreenState::_addProductToCart(const Product &product)
{
    if (!product.id()) {
        // Only a stored product can be sold: the sale line names its id.
        _showFailure(product.name() + QStringLiteral(" cannot be sold: it has no id."));
        return;
    }
    const int row = m_cart->rowOfProduct(*product.id());
    if (row < 0) {
        if (product.stock() < 1) {
            _showFailure(product.name() + QStringLiteral(" is out of stock!"));
            return;
        }
        m_cart->append(TransactionItem(std::nullopt, QString(), QString(), *product.id(), product, 1,
                                       product.price()));
        return;
    }
    const TransactionItem &line = m_cart->lines()[size_t(row)].item;
    if (line.quantity() < product.stock())
        m_cart->replaceAt(row, line.copyWith(line.quantity() + 1));
    else
        _showFailure(QStringLiteral("Not enough stock for ") + product.name() + QStringLiteral("!"));
}

void SalesScreenState::_addProductToCart(int productRow)
{
    if (!m_productProvider)
        return;
    const auto &products = m_productProvider->products();
    if (productRow < 0 || productRow >= products.size())
        return;
    // A copy: the list may change under a message's redraw.
    const Product product = products.at(productRow);
    _addProductToCart(product);
}

void SalesScreenState::_updateCartItemQuantity(int lineKey, qint64 quantity)
{
    int row = m_cart->rowOfKey(lineKey);
    if (row < 0)
        return;
    const TransactionItem line = m_cart->lines()[size_t(row)].item;
    // The loaded product when the catalogue holds it (its stock is the
    // freshest), else the product the line was made from.
    std::optional<Product> product;
    if (m_productProvider)
        product = m_productProvider->getProductById(line.productId());
    if (!product)
        product = line.product();
    if (!product) {
        _showFailure(QStringLiteral("Error: Product not found for cart item."));
        return;
    }
    if (quantity < 1) {
        m_cart->removeAt(row);
        return;
    }
    if (product->stock() < quantity) {
        _showFailure(QStringLiteral("Not enough stock for ") + product->name() + QStringLiteral("! Available: ")
                     + QString::number(product->stock()));
        return;
    }
    m_cart->replaceAt(row, line.copyWith(quantity));
}

void SalesScreenState::_removeCartItem(int lineKey)
{
    m_cart->removeAt(m_cart->rowOfKey(lineKey));
}

void SalesScreenState::_clearCart()
{
    m_cart->clear();
    m_selectedCustomer.reset();
    m_discountInput.clear();
    m_amountTenderedInput.clear();
    emit changed();
    _showReset(QStringLiteral("Cart cleared!"));
}

// ---- messages ----

void SalesScreenState::_showFailure(const QString &text) const
{
    if (!m_closed)
        TransientMessages::instance()->showFailure(text);
}

void SalesScreenState::_showSuccess(const QString &text) const
{
    if (!m_closed)
        TransientMessages::instance()->showSuccess(text);
}

void SalesScreenState::_showReset(const QString &text) const
{
    if (!m_closed)
        TransientMessages::instance()->showReset(text);
}

// ---- the sale ----

void SalesScreenState::_processSale()
{
    // Runs on by itself; it guards its own lifetime.
    processSale();
}

QVariantMap SalesScreenState::confirmationFigures() const
{
    return m_confirmationFigures.value_or(QVariantMap());
}

void SalesScreenState::answerConfirmation(Answer answer)
{
    if (auto request = std::move(m_confirmation)) {
        emit changed();
        request->answer(answer);
    }
}

QCoro::Task<void> SalesScreenState::processSale()
{
    // One sale at a time from this screen.
    if (m_closed || m_confirmation || m_recording || (m_salesProvider && m_salesProvider->isLoading()))
        co_return;

    // 1-2: the checks, in whole cents.
    if (m_cart->isEmpty()) {
        _showFailure(QStringLiteral("Cart is empty. Add products to proceed."));
        co_return;
    }
    if (_amountTendered() < _totalAmountDue()) {
        _showFailure(QStringLiteral("Amount tendered is less than the total amount due!"));
        co_return;
    }
    // 3-4: the session.
    const std::optional<QString> userId = m_authProvider ? m_authProvider->userId() : std::nullopt;
    if (!userId || !m_salesProvider) {
        _showFailure(QStringLiteral("User not authenticated. Please log in."));
        co_return;
    }

    // 5: the record and its lines, taken now; the dialog shows these figures.
    SaleSnapshot sale;
    sale.lines = m_cart->items();
    sale.customer = m_selectedCustomer;
    sale.subtotal = _subtotalAmount();
    sale.discount = _discount();
    sale.totalDue = _totalAmountDue();
    sale.tendered = _amountTendered();
    sale.change = _changeAmount();
    // The back end takes the organisation from the session's token; a
    // session without one still records under its user.
    const QString organizationId = m_authProvider->organizationId().value_or(QString());
    const Transaction record(Transaction::Fields{
        .id = std::nullopt,
        .organizationId = organizationId,
        .userId = *userId,
        .customerId = sale.customer ? sale.customer->id() : std::nullopt,
        .customer = std::nullopt,
        .transactionDate = DateTime::nowLocal(),
        .totalAmount = money::fromCents(sale.totalDue),
        .paymentMethod = QStringLiteral("Cash"),
        .discount = money::fromCents(sale.discount),
        .amountTendered = money::fromCents(sale.tendered),
        .changeAmount = money::fromCents(sale.change),
        .items = {},
    });

    // 6: the confirmation.
    QVariantMap figures{
        {QStringLiteral("subtotal"), dollarsOfCents(sale.subtotal)},
        {QStringLiteral("discount"), dollarsOfCents(sale.discount)},
        {QStringLiteral("totalDue"), dollarsOfCents(sale.totalDue)},
        {QStringLiteral("amountTendered"), dollarsOfCents(sale.tendered)},
        {QStringLiteral("change"), dollarsOfCents(sale.change)},
        {QStringLiteral("hasCustomer"), sale.customer.has_value()},
        {QStringLiteral("customerName"), sale.customer ? sale.customer->name() : QString()},
    };
    m_confirmationFigures = figures;
    auto request = std::make_shared<ConfirmationRequest<Answer>>();
    m_confirmation = request;
    // What stays valid after the waits: the state objects this sale started
    // with, whatever happens to the screen or the registry meanwhile.
    QPointer<SalesScreenState> self(this);
    QPointer<SalesProvider> sales = m_salesProvider;
    QPointer<ProductProvider> products = m_productProvider;
    const auto salesKeep = sales->keepAlive();
    auto productsKeep = products ? products->keepAlive() : nullptr;
    emit changed();
    emit confirmationRequested();

    const Answer answer = co_await *request;
    if (!self || self->m_closed || answer != Answer::Yes || !sales)
        co_return;

    // 7: the guarded recording.
    m_recording = true;
    emit changed();
    std::optional<QString> transactionId;
    std::optional<Transaction> stored;
    QString resultText;
    bool waiting = false;
    std::exception_ptr failure;
    try {
        // Started into a named task: no temporaries inside the co_await.
        auto recording = sales->recordSale(record, sale.lines);
        const auto result = co_await std::move(recording);
        waiting = result.waiting;
        transactionId = result.transactionId;
        stored = result.transaction;
        resultText = QStringLiteral("{success: ") + (result.success ? QStringLiteral("true") : QStringLiteral("false"))
                     + QStringLiteral(", transactionId: ") + result.transactionId
                     + QStringLiteral(", transaction: ") + json::displayText(result.transaction.toJson())
                     + QLatin1Char('}');
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString text = errorText(failure);
        console::print(QStringLiteral("Error in _processSale: ") + text);
        console::print(QStringLiteral("Stack trace:\n") + traceOf(failure));
        if (self) {
            self->m_recording = false;
            emit self->changed();
            // The cart, the customer and both fields stay for another try.
            const auto recorded = sales ? sales->errorMessage() : std::nullopt;
            self->_showFailure(QStringLiteral("Failed to process sale: ") + recorded.value_or(text));
        }
        co_return;
    }

    if (waiting) {
        // Not confirmed by the back end: the journal sends it later, and the
        // back end lowers the stock when it stores it. The cart is emptied,
        // so this sale cannot be sent a second time from the screen.
        productsKeep.reset();
        console::print(QStringLiteral("Sale saved on this till; it will be sent when the back end answers."));
        if (self) {
            self->m_recording = false;
            if (!self->m_closed) {
                self->_showReset(QString::fromLatin1(kSaleWaitingMessage));
                self->_clearCart();
            }
            emit self->changed();
        }
        co_return;
    }

    // The receipt (with a receipt printer set) prints on its own thread.
    receipt_printing::printAfterSale(*stored, sale.lines, products);

    if (self && !self->m_closed) {
        self->m_recording = false;
        self->_showSuccess(QStringLiteral("Sale completed successfully!"));
        self->_clearCart();
    } else if (self) {
        self->m_recording = false;
    }
    console::print(QStringLiteral("Sale processed successfully. Transaction ID: ") + resultText);
    if (self && !self->m_closed)
        emit self->invoiceRequested(*transactionId);

    // The sale is stored. Each sold product's stock becomes its loaded stock
    // minus the quantity sold (the product the line was made from when the
    // current listing does not hold it); the updates run on by themselves.
    // They start once the invoice page has asked for its sale: what the
    // cashier waits for is not queued behind a request per sold product.
    if (products) {
        const QList<Product> loaded = products->products();
        for (const auto &line : std::as_const(sale.lines)) {
            const auto found = std::find_if(loaded.cbegin(), loaded.cend(), [&](const Product &product) {
                return product.id() == line.productId();
            });
            const std::optional<Product> product = found != loaded.cend() ? std::optional(*found) : line.product();
            if (product && product->id())
                products->updateProductStock(*product->id(), product->stock() - line.quantity(), product->version());
        }
    }
    productsKeep.reset();
}

// ---- opening and closing ----

void SalesScreenState::opened()
{
    if (m_closed)
        return;
    // A listing of its own: the first page without search or filters,
    // whatever the catalogue or an earlier sale screen left behind.
    if (m_productProvider)
        m_productProvider->fetchProducts({.isNewSearchOrFilter = true});
    if (m_customerProvider)
        m_customerProvider->fetchCustomers();
}

void SalesScreenState::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_searchDebounce.stop();
    if (auto request = std::move(m_confirmation))
        request->answer(Answer::Dismissed);
    emit closed();
}

} // namespace kelmora
