#pragma once

#include "models/transaction.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace kelmora {

class ApiService;

// The transactions resource: the sales history, one sale by id, and the
// recording of a sale. Holds nothing but the API client.
class TransactionRepository
{
public:
    explicit TransactionRepository(std::shared_ptr<ApiService> api);

    // GET transactions; every sale of `data`, in order. Any failure is
    // logged and thrown on; one malformed sale fails the whole list.
    QCoro::Task<QList<Transaction>> getAllTransactions();
    // GET transactions/<id>; none for every failure (logged), never throws.
    QCoro::Task<std::optional<Transaction>> getTransactionById(QString id);
    // POST transactions with the sale's JSON whose cartItems are `lines`
    // (the sale's own items are not sent); the sale as stored.
    QCoro::Task<Transaction> recordSale(Transaction transaction, QList<TransactionItem> lines);

private:
    std::shared_ptr<ApiService> m_api;
};

} // namespace kelmora
