/*
 * Reads sales and a sales summary through the API client and records new sales, checking the shape
 * of an answer before building objects from it. Both list calls share transactionsOf. A sale is
 * built by saleBody, sent by postSale under an idempotency key and read by storedSale; recordSale
 * chains the three, and they can be called apart so that one key serves several tries. Errors are
 * logged and rethrown by the reading calls, except getTransactionById, which returns nothing
 * instead.
 */
#include "repositories/transaction_repository.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "services/api_service.h"

#include <QUuid>

namespace kelmora {

namespace {

// What a 401 leaves instead of an answer: not an object, so a type error.
const Json noReply;

// Gives the log a text even when there is no reply, so the response can be printed before its
// shape is checked.
QString replyText(const std::optional<Json> &reply)
{
    return reply ? json::displayText(*reply) : QStringLiteral("null");
}

// The sales of a list answer's `data`, in order; one malformed sale fails
// them all.
QList<Transaction> transactionsOf(const std::optional<Json> &reply)
{
    if (!reply || !reply->is_object() || !reply->contains("data"))
        throw AppException(QStringLiteral("Failed to load transactions: Invalid response format"));
    const Json &data = reply->at("data");
    // {"data": []} gives an empty list; {"data": {}} or a null ends here.
    if (!data.is_array())
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>' of 'data'")
                            .arg(json::typeName(data)));
    QList<Transaction> transactions;
    transactions.reserve(qsizetype(data.size()));
    for (const Json &entry : data)
        transactions.append(Transaction::fromJson(json::requireObject(entry, "data")));
    return transactions;
}

} // namespace

TransactionRepository::TransactionRepository(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}

QCoro::Task<QList<Transaction>> TransactionRepository::getAllTransactions()
{
    // The frame's own pointer keeps the client alive through the suspension, whatever becomes of
    // the repository.
    const auto api = m_api;
    try {
        auto request = api->get(QStringLiteral("transactions"), {});
        const std::optional<Json> reply = co_await request;
        console::print(QStringLiteral("Fetching all transactions from API"));
        // Printed before parsing, so that a malformed answer still shows in the log.
        console::print(QStringLiteral("Response: ") + console::bounded(replyText(reply)));
        co_return transactionsOf(reply);
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error fetching all transactions: ") + errorText(e));
        throw;
    }
}

QCoro::Task<TransactionPage> TransactionRepository::getTransactionsPage(int page, int limit,
                                                                        std::optional<QString> asOf)
{
    const auto api = m_api;
    try {
        ApiService::QueryParams query{{QStringLiteral("page"), QString::number(page)},
                                      {QStringLiteral("limit"), QString::number(limit)}};
        // Page 2 with a limit of 50 gives page=2 and limit=50; asOf joins them only when the
        // caller passes one.
        if (asOf)
            query.append({QStringLiteral("asOf"), *asOf});
        auto request = api->get(QStringLiteral("transactions"), query);
        const std::optional<Json> reply = co_await request;
        console::print(QStringLiteral("Fetching transactions from API. Page: ") + QString::number(page));
        console::print(QStringLiteral("Response: ") + console::bounded(replyText(reply)));
        TransactionPage result{transactionsOf(reply), std::nullopt};
        // reply can be dereferenced here because transactionsOf has already thrown on a missing or
        // non-object answer. asOf comes from the answer, not from the argument, and stays unset
        // when absent or not a string.
        if (const auto it = reply->find("asOf"); it != reply->end() && it->is_string())
            result.asOf = json::toQString(*it);
        co_return result;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error fetching all transactions: ") + errorText(e));
        throw;
    }
}

QCoro::Task<SalesSummary> TransactionRepository::getSalesSummary()
{
    const auto api = m_api;
    try {
        auto request = api->get(QStringLiteral("reports/sales-summary"));
        const std::optional<Json> reply = co_await request;
        const Json &object = json::requireObject(reply ? *reply : noReply, "response");
        if (!object.contains("data"))
            throw AppException(QStringLiteral("Failed to load the sales summary: Invalid response format"));
        co_return SalesSummary::fromJson(json::requireObject(object.at("data"), "data"));
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error fetching the sales summary: ") + errorText(e));
        throw;
    }
}

// Any std::exception ends as nullopt, so a request that failed and a sale that could not be read
// look alike to the caller; only the log tells them apart.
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
    // Starts as an array so that a sale without lines sends [] and not null.
    Json cartItems = Json::array();
    for (const TransactionItem &line : lines)
        cartItems.push_back(line.toJson());
    body["cartItems"] = std::move(cartItems);
    return body;
}

QString TransactionRepository::newIdempotencyKey()
{
    // A random UUID, 36 characters without the braces. Each call makes a new one, so a retry must
    // reuse the key it has.
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Has no catch, so errors reach the caller with their type, which WaitingSalesProvider::tryOnce
// uses to tell a refusal from a missing answer.
QCoro::Task<std::optional<Json>> TransactionRepository::postSale(Json body, QString idempotencyKey)
{
    const auto api = m_api;
    // The body's text form, for this line and the client's.
    QString bodyText = console::bounded(json::displayText(body));
    console::print(QStringLiteral("Recording sale with payload: ") + bodyText);
    // bodyText has to be made before this call, because body is moved away here.
    auto request = api->post(QStringLiteral("transactions"), std::move(body),
                             {{QByteArray("Idempotency-Key"), idempotencyKey.toUtf8()}}, std::move(bodyText));
    co_return co_await request;
}

// Shared by recordSale and WaitingSalesProvider::deliverNewSale, so both fail alike on a bad
// answer.
Transaction TransactionRepository::storedSale(const std::optional<Json> &reply)
{
    const Json &object = json::requireObject(reply ? *reply : noReply, "response");
    console::print(QStringLiteral("Response from API after recording sale: ") + console::bounded(json::displayText(object)));
    if (!object.contains("data"))
        throw AppException(QStringLiteral("Failed to record transaction: Invalid response format"));
    return Transaction::fromJson(json::requireObject(object.at("data"), "data"));
}

// Sends once, with no journal and no retry. The key is made inside the call, so calling again for
// the same sale sends a different key.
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
