#include "repositories/transaction_repository.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "services/api_service.h"

#include <QUuid>

namespace kelmora {

namespace {

// What a 401 leaves instead of an answer: not an object, so a type error.
const Json noReply;

QString replyText(const std::optional<Json> &reply)
{
    return reply ? json::displayText(*reply) : QStringLiteral("null");
}

} // namespace

TransactionRepository::TransactionRepository(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}

QCoro::Task<QList<Transaction>> TransactionRepository::getAllTransactions()
{
    const auto api = m_api;
    try {
        auto request = api->get(QStringLiteral("transactions"), {});
        const std::optional<Json> reply = co_await request;
        console::print(QStringLiteral("Fetching all transactions from API"));
        console::print(QStringLiteral("Response: ") + replyText(reply));
        if (!reply || !reply->is_object() || !reply->contains("data"))
            throw AppException(QStringLiteral("Failed to load transactions: Invalid response format"));
        const Json &data = reply->at("data");
        if (!data.is_array())
            throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>' of 'data'")
                                .arg(json::typeName(data)));
        QList<Transaction> transactions;
        transactions.reserve(qsizetype(data.size()));
        for (const Json &entry : data)
            transactions.append(Transaction::fromJson(json::requireObject(entry, "data")));
        co_return transactions;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error fetching all transactions: ") + errorText(e));
        throw;
    }
}

QCoro::Task<std::optional<Transaction>> TransactionRepository::getTransactionById(QString id)
{
    const auto api = m_api;
    try {
        auto request = api->get(QStringLiteral("transactions/") + id);
        const std::optional<Json> reply = co_await request;
        const Json &object = json::requireObject(reply ? *reply : noReply, "response");
        if (!object.contains("data"))
            throw AppException(QStringLiteral("Failed to load getTransactionById: Invalid response format"));
        co_return Transaction::fromJson(json::requireObject(object.at("data"), "data"));
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error fetching transaction by ID ") + id + QStringLiteral(": ")
                       + errorText(e));
    }
    co_return std::nullopt;
}

Json TransactionRepository::saleBody(const Transaction &transaction, const QList<TransactionItem> &lines)
{
    Json body = transaction.toJson();
    Json cartItems = Json::array();
    for (const TransactionItem &line : lines)
        cartItems.push_back(line.toJson());
    body["cartItems"] = std::move(cartItems);
    return body;
}

QString TransactionRepository::newIdempotencyKey()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QCoro::Task<std::optional<Json>> TransactionRepository::postSale(Json body, QString idempotencyKey)
{
    const auto api = m_api;
    console::print(QStringLiteral("Recording sale with payload: ") + json::displayText(body));
    auto request = api->post(QStringLiteral("transactions"), std::move(body),
                             {{QByteArray("Idempotency-Key"), idempotencyKey.toUtf8()}});
    co_return co_await request;
}

Transaction TransactionRepository::storedSale(const std::optional<Json> &reply)
{
    const Json &object = json::requireObject(reply ? *reply : noReply, "response");
    console::print(QStringLiteral("Response from API after recording sale: ") + json::displayText(object));
    if (!object.contains("data"))
        throw AppException(QStringLiteral("Failed to record transaction: Invalid response format"));
    return Transaction::fromJson(json::requireObject(object.at("data"), "data"));
}

QCoro::Task<Transaction> TransactionRepository::recordSale(Transaction transaction,
                                                           QList<TransactionItem> lines)
{
    try {
        auto request = postSale(saleBody(transaction, lines), newIdempotencyKey());
        const std::optional<Json> reply = co_await request;
        co_return storedSale(reply);
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error recording sale: ") + errorText(e));
        throw;
    }
}

} // namespace kelmora
