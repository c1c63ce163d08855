#pragma once

#include "core/json.h"
#include "models/sales_summary.h"
#include "models/transaction.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelmora {

class ApiService;

// One page of the sales history, newest first. `asOf` names the listing the
// page belongs to: sent with the following pages, it keeps sales recorded
// meanwhile out of them, so that no sale repeats or is skipped.
struct TransactionPage
{
    QList<Transaction> transactions;
    std::optional<QString> asOf;
};

// The transactions resource: the sales history, one sale by id, and the
// recording of a sale. Holds nothing but the API client.
class TransactionRepository
{
public:
    explicit TransactionRepository(std::shared_ptr<ApiService> api);

    // GET transactions; every sale of `data`, in order. Any failure is
    // logged and thrown on; one malformed sale fails the whole list.
    QCoro::Task<QList<Transaction>> getAllTransactions();
    // GET transactions?page=&limit=(&asOf=); the page's sales in order.
    // Failures as getAllTransactions.
    QCoro::Task<TransactionPage> getTransactionsPage(int page, int limit, std::optional<QString> asOf);
    // GET reports/sales-summary: the number and total of all stored sales.
    // Any failure is logged and thrown on.
    QCoro::Task<SalesSummary> getSalesSummary();
    // GET transactions/<id>; none for every failure (logged), never throws.
    QCoro::Task<std::optional<Transaction>> getTransactionById(QString id);
    // POST transactions with the sale's JSON whose cartItems are `lines`
    // (the sale's own items are not sent), under a new idempotency key; the
    // sale as stored.
    QCoro::Task<Transaction> recordSale(Transaction transaction, QList<TransactionItem> lines);

    // The two halves of recordSale, for a sale that is journaled and may be
    // sent more than once. The body of a sale of `lines`:
    static Json saleBody(const Transaction &transaction, const QList<TransactionItem> &lines);
    // POST transactions with that body and the Idempotency-Key header; the
    // raw reply (none after a 401). Errors of the API client pass through.
    QCoro::Task<std::optional<Json>> postSale(Json body, QString idempotencyKey);
    // The stored sale in a reply of postSale; throws for a reply without it.
    static Transaction storedSale(const std::optional<Json> &reply);
    // A new random idempotency key (a UUID without braces).
    static QString newIdempotencyKey();

private:
    std::shared_ptr<ApiService> m_api;
};

} // namespace kelmora
