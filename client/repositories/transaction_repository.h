#pragma once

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
    // (the sale's own items are not sent); the sale as stored.
    QCoro::Task<Transaction> recordSale(Transaction transaction, QList<TransactionItem> lines);

private:
    std::shared_ptr<ApiService> m_api;
};

} // namespace kelmora
