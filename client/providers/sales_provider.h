#pragma once

#include "core/state_object.h"
#include "models/sales_summary.h"
#include "models/transaction.h"
#include "providers/transaction_list_model.h"
#include "providers/waiting_sales_provider.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kelmora {

class AuthProvider;
class TransactionRepository;
class WaitingSalesProvider;

// Records sales for the logged-in user, holds the sales history as last
// loaded, and fetches single sales for the invoice. Keeps the lines of the
// sale being recorded as its own cart. One loading flag for all three
// asynchronous operations.
class SalesProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the state registry")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // Empty when there is no failure to show.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(kelmora::TransactionListModel *transactions READ transactionsModel CONSTANT)
    Q_PROPERTY(double currentCartTotal READ currentCartTotal NOTIFY changed)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY changed)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY changed)
    Q_PROPERTY(bool isLoadingSummary READ isLoadingSummary NOTIFY changed)

public:
    struct SaleResult
    {
        bool success = true;
        QString transactionId;
        Transaction transaction;
        // The back end did not answer: the sale waits in the journal (then
        // success is false, transactionId empty and transaction the record
        // sent).
        bool waiting = false;
    };

    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }
    const QList<Transaction> &transactions() const { return m_transactions->items(); }
    TransactionListModel *transactionsModel() const { return m_transactions; }
    const QList<TransactionItem> &cartItems() const { return m_cartItems; }
    // The history is loaded a page at a time, newest first.
    static constexpr int kPageSize = 50;
    bool hasMore() const { return m_hasMore; }
    bool isLoadingMore() const { return m_isLoadingMore; }
    // The back end's figures over all sales, once fetchSummary has them.
    const std::optional<SalesSummary> &summary() const { return m_summary; }
    bool isLoadingSummary() const { return m_isLoadingSummary; }

    // Sends the sale of `lines` for the session's user: the customer, payment
    // method, amount tendered, change and discount come from `transaction`;
    // totalAmount is the cart total less that discount, worked out in whole
    // cents. Throws on failure after recording it in errorMessage.
    QCoro::Task<SaleResult> recordSale(Transaction transaction, QList<TransactionItem> lines);
    // The first page of the history, which then replaces the loaded one.
    // Never throws; a failure keeps the previous history.
    QCoro::Task<void> fetchTransactions();
    // The next page, appended, when there may be one and nothing loads.
    // Never throws; a failure is left in errorMessage and the same page is
    // asked for next time.
    QCoro::Task<void> loadMoreTransactions();
    // The count and total of all sales from the back end. Never throws; a
    // failure is left in errorMessage and keeps the previous figures.
    QCoro::Task<void> fetchSummary();
    // None when the sale cannot be loaded (errorMessage stays none).
    QCoro::Task<std::optional<Transaction>> getTransactionById(QString id);
    void clearCart();
    // Sum of quantity × priceAtSale over the cart, in whole cents, held
    // within ±money::kLimitCents (as on the sales screen).
    double currentCartTotal() const;

    // For QML: starts fetchTransactions without waiting for it.
    Q_INVOKABLE void startFetchTransactions();
    Q_INVOKABLE void startLoadMoreTransactions();
    Q_INVOKABLE void startFetchSummary();

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    // `authProvider` outlives this object (it lives for the whole run), and
    // so does `waitingSales` when given: with it, every sale is journaled
    // and retried (see WaitingSalesProvider).
    SalesProvider(AuthProvider *authProvider, std::shared_ptr<TransactionRepository> repository,
                  WaitingSalesProvider *waitingSales = nullptr);

    qint64 cartTotalCents() const;

    std::shared_ptr<TransactionRepository> m_repository;
    AuthProvider *m_authProvider;
    QPointer<WaitingSalesProvider> m_waitingSales;
    TransactionListModel *m_transactions;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
    QList<TransactionItem> m_cartItems;
    int m_nextPage = 1;
    bool m_hasMore = false;
    bool m_isLoadingMore = false;
    // The listing the loaded pages belong to (see TransactionPage).
    std::optional<QString> m_asOf;
    // Goes up with every first page, so that a further page asked for
    // before it is dropped when it arrives.
    quint64 m_listing = 0;
    std::optional<SalesSummary> m_summary;
    bool m_isLoadingSummary = false;
};

} // namespace kelmora
