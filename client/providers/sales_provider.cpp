/*
 * Turns a cart into a recorded sale and keeps a paged sales history and a summary for the screens
 * to show. The coroutines raise a loading flag and clear the shared error text before they first
 * suspend. recordSale fills the cart, prices it through cartTotalCents and sends it through the
 * waiting-sales journal or straight to the repository. The two history loaders share m_listing,
 * m_nextPage and m_asOf, so loadMoreTransactions does nothing until fetchTransactions has brought
 * a full page.
 */
#include "providers/sales_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/money.h"
#include "providers/auth_provider.h"
#include "repositories/transaction_repository.h"

namespace kelmora {

// The history model is a QObject child of the provider: it is deleted with it, and the pointer
// never changes, as the CONSTANT `transactions` property requires.
SalesProvider::SalesProvider(AuthProvider *authProvider, std::shared_ptr<TransactionRepository> repository,
                             WaitingSalesProvider *waitingSales)
    : m_repository(std::move(repository)), m_authProvider(authProvider), m_waitingSales(waitingSales),
      m_transactions(new TransactionListModel(this))
{
}

QCoro::Task<SalesProvider::SaleResult> SalesProvider::recordSale(Transaction transaction,
                                                                 QList<TransactionItem> lines)
{
    // Held in the coroutine frame, so the provider outlives the waits below even if its other
    // owners let go meanwhile.
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    const std::optional<QString> userId =
        m_authProvider ? m_authProvider->userId() : std::optional<QString>();
    // Tested ahead of the try block, so the catch below neither prefixes this message nor prints
    // it. A null m_authProvider counts as no user.
    if (!userId) {
        const QString message = QStringLiteral("User not authenticated. Cannot record sale.");
        m_errorMessage = message;
        m_isLoading = false;
        notifyListeners();
        throw AppException(message);
    }

    try {
        // After a failure these lines stay in the cart, and currentCartTotal keeps showing their
        // sum until the next sale or clearCart replaces them.
        m_cartItems = lines;
        if (m_cartItems.isEmpty()) {
            const QString message = QStringLiteral("Cannot record an empty sale.");
            m_errorMessage = message;
            m_isLoading = false;
            notifyListeners();
            throw AppException(message);
        }

        // The discount given is part of the record: the stored total is what
        // the customer owes, so subtotal, discount, total, tendered and change
        // add up on the invoice.
        const qint64 discountCents = money::toCents(transaction.discount());
        // The subtraction is done in whole cents: lines worth 825 cents with a discount of 0.75
        // give 825 - 75 = 750, stored as 7.50. `items` stays empty because the lines travel beside
        // the record as m_cartItems.
        const Transaction record({
            .id = std::nullopt,
            .organizationId = QString(),
            .userId = *userId,
            .customerId = transaction.customerId(),
            .customer = std::nullopt,
            .transactionDate = DateTime::nowLocal(),
            .totalAmount = money::fromCents(cartTotalCents() - discountCents),
            .paymentMethod = transaction.paymentMethod(),
            .discount = money::fromCents(discountCents),
            .amountTendered = transaction.amountTendered(),
            .changeAmount = transaction.changeAmount(),
            .items = {},
        });
        console::print(QStringLiteral("Cart Items::: ") + displayText(m_cartItems));

        const auto repository = m_repository;
        std::optional<Transaction> delivered;
        // The QPointer reads as null when no journal was given or it has been destroyed; the sale
        // then goes directly to the repository, without a journal entry.
        if (QPointer<WaitingSalesProvider> waitingSales = m_waitingSales) {
            // Journaled first, then sent (and retried) under one key.
            const QString organizationId =
                m_authProvider->organizationId().value_or(QString());
            auto delivery = waitingSales->deliverNewSale(
                repository, TransactionRepository::saleBody(record, m_cartItems), organizationId, *userId);
            WaitingSalesProvider::Delivery outcome = co_await std::move(delivery);
            // The journal now holds the sale, so the cart is emptied as after a success; lines
            // left there could be recorded a second time.
            if (outcome.waiting) {
                clearCart();
                m_isLoading = false;
                notifyListeners();
                co_return SaleResult{false, QString(), record, true};
            }
            delivered = std::move(outcome.stored);
        } else {
            auto request = repository->recordSale(record, m_cartItems);
            delivered = co_await request;
        }
        Transaction stored = std::move(*delivered);

        clearCart();
        m_isLoading = false;
        notifyListeners();

        if (!stored.id())
            throw TypeError(QStringLiteral("type 'Null' is not a subtype of type 'String' of '_id'"));
        // Copied out first, because the next line moves `stored` into the result.
        const QString transactionId = *stored.id();
        co_return SaleResult{true, transactionId, std::move(stored)};
    } catch (const std::exception &e) {
        // The failure is recorded and announced before the rethrow, so bound screens and the
        // awaiting caller both learn of it.
        const QString text = errorText(e);
        m_errorMessage = QStringLiteral("Failed to record sale: ") + text;
        console::print(QStringLiteral("Error recording sale (SalesProvider): ") + text);
        m_isLoading = false;
        notifyListeners();
        throw;
    }
}

QCoro::Task<void> SalesProvider::fetchTransactions()
{
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    // A further page requested under listing 3 that arrives once this is 4 no longer matches and
    // is dropped.
    const quint64 listing = ++m_listing;
    m_isLoadingMore = false; // a further page still on its way is dropped
    try {
        const auto repository = m_repository;
        // Page 1 is asked for without an as-of mark; the one in its answer is kept and sent with
        // the further pages of this listing.
        auto request = repository->getTransactionsPage(1, kPageSize, std::nullopt);
        TransactionPage page = co_await request;
        if (listing == m_listing) {
            // A full page means there may be more: 50 sales keep m_hasMore set, 49 end the list.
            // With exactly 50 in all, the next page comes back empty and ends it. The size must be
            // read before the list is moved away below.
            m_hasMore = page.transactions.size() >= kPageSize;
            m_nextPage = 2;
            m_asOf = page.asOf;
            m_transactions->replaceAll(std::move(page.transactions));
        }
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        m_errorMessage = QStringLiteral("Failed to fetch transactions: ") + text;
        console::print(QStringLiteral("Error in SalesProvider.fetchTransactions: ") + text);
    }

    m_isLoading = false;
    notifyListeners();
}

QCoro::Task<void> SalesProvider::loadMoreTransactions()
{
    // m_isLoading is also raised by recordSale and getTransactionById, so no further page is
    // requested while one of those runs.
    if (!m_hasMore || m_isLoading || m_isLoadingMore)
        co_return;
    auto self = keepAlive();
    const quint64 listing = m_listing;
    m_isLoadingMore = true;
    m_errorMessage.reset();
    notifyListeners();

    try {
        const auto repository = m_repository;
        auto request = repository->getTransactionsPage(m_nextPage, kPageSize, m_asOf);
        TransactionPage page = co_await request;
        // Leaves m_isLoadingMore alone: fetchTransactions has already lowered it, and a later call
        // may have raised it again for the new listing.
        if (listing != m_listing)
            co_return; // a new first page has taken this listing's place
        m_hasMore = page.transactions.size() >= kPageSize;
        ++m_nextPage;
        m_transactions->append(std::move(page.transactions));
    } catch (const std::exception &e) {
        if (listing != m_listing)
            co_return;
        const QString text = errorText(e);
        m_errorMessage = QStringLiteral("Failed to fetch transactions: ") + text;
        console::print(QStringLiteral("Error in SalesProvider.loadMoreTransactions: ") + text);
    }

    m_isLoadingMore = false;
    notifyListeners();
}

// Has its own flag, so it can run beside a history load, but it shares m_errorMessage and clears
// whatever text another operation left there.
QCoro::Task<void> SalesProvider::fetchSummary()
{
    auto self = keepAlive();
    m_isLoadingSummary = true;
    m_errorMessage.reset();
    notifyListeners();

    try {
        const auto repository = m_repository;
        auto request = repository->getSalesSummary();
        m_summary = co_await request;
    } catch (const std::exception &e) {
        const QString text = errorText(e);
        m_errorMessage = QStringLiteral("Failed to fetch the sales summary: ") + text;
        console::print(QStringLiteral("Error in SalesProvider.fetchSummary: ") + text);
    }

    m_isLoadingSummary = false;
    notifyListeners();
}

// The sale found goes to the caller alone; the loaded history is not updated with it.
QCoro::Task<std::optional<Transaction>> SalesProvider::getTransactionById(QString id)
{
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    const auto repository = m_repository;
    auto request = repository->getTransactionById(id);
    std::optional<Transaction> found = co_await request;

    m_isLoading = false;
    notifyListeners();
    co_return found;
}

void SalesProvider::clearCart()
{
    m_cartItems.clear();
    m_errorMessage.reset();
    notifyListeners();
}

// Prices become cents before they are multiplied, so no fractions build up: 3 at 19.99 and 1 at
// 0.05 give 5997 + 5 = 6002. An empty cart gives 0.
qint64 SalesProvider::cartTotalCents() const
{
    qint64 cents = 0;
    for (const TransactionItem &item : m_cartItems)
        cents = money::addCents(cents, money::lineCents(item.quantity(), money::toCents(item.priceAtSale())));
    return cents;
}

double SalesProvider::currentCartTotal() const
{
    return money::fromCents(cartTotalCents());
}

// Dropping the returned task does not cancel it: a QCoro task starts at once and runs on by
// itself.
void SalesProvider::startFetchTransactions()
{
    fetchTransactions();
}

void SalesProvider::startLoadMoreTransactions()
{
    loadMoreTransactions();
}

void SalesProvider::startFetchSummary()
{
    fetchSummary();
}

} // namespace kelmora
