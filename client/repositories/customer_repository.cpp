/*
 * Reads and writes customers through the API client, turning JSON answers into Customer objects.
 * Each method sends one request; create and update then hand the answer to storedCustomer, which
 * checks its shape. The writing methods log an exception from the request or its answer and
 * rethrow it, while the list call passes errors on unlogged.
 */
#include "repositories/customer_repository.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "services/api_service.h"

namespace kelmora {

namespace {

// What a 401 leaves instead of an answer: not an object, so a type error.
const Json noReply;

// A create or update answer: {"data": {customer}}. Anything but a JSON object
// (the nothing after a 401 included) is a type error.
Customer storedCustomer(const std::optional<Json> &body, const QString &formatMessage)
{
    // object refers into the caller's body, without a copy, so body must outlive it.
    const Json &object = json::requireObject(body ? *body : noReply, "response");
    if (!object.contains("data"))
        throw AppException(formatMessage);
    return Customer::fromJson(json::requireObject(object["data"], "data"));
}

} // namespace

CustomerRepository::CustomerRepository(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}

QCoro::Task<QList<Customer>> CustomerRepository::getAllCustomers()
{
    // The copy in the coroutine frame keeps the client alive if the repository goes away while the
    // request runs.
    const auto api = m_api;
    auto request = api->get(QStringLiteral("customers"));
    const std::optional<Json> body = co_await request;
    // A missing answer is an AppException here, not the type error that storedCustomer raises.
    if (!body || !body->is_object() || !body->contains("data"))
        throw AppException(QStringLiteral("Failed to load customers: Invalid response format"));
    const Json &data = (*body)["data"];
    // An empty array passes and gives an empty list; an object or null does not.
    if (!data.is_array())
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>' of 'data'")
                            .arg(json::typeName(data)));
    QList<Customer> customers;
    customers.reserve(qsizetype(data.size()));
    for (const Json &entry : data)
        customers.append(Customer::fromJson(entry));
    co_return customers;
}

QCoro::Task<Customer> CustomerRepository::createCustomer(Customer customer)
{
    const auto api = m_api;
    try {
        auto request = api->post(QStringLiteral("customers"), customer.toJson());
        const std::optional<Json> body = co_await request;
        // Returned inside the try so that a badly shaped answer is logged too.
        co_return storedCustomer(body, QStringLiteral("Failed to create: Invalid response format"));
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error creating customer: ") + errorText(e));
        throw;
    }
}

QCoro::Task<Customer> CustomerRepository::updateCustomer(Customer customer)
{
    // Outside the try, so this refusal is not logged; QCoro hands it to the caller at the
    // co_await.
    if (!customer.id())
        throw AppException(QStringLiteral("Customer ID cannot be null for update."));
    const auto api = m_api;
    const QString id = *customer.id();
    try {
        auto request = api->put(QStringLiteral("customers/") + id, customer.toJson());
        const std::optional<Json> body = co_await request;
        co_return storedCustomer(body, QStringLiteral("Failed to update customer: Invalid response format"));
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error updating customer ") + id + QStringLiteral(": ") + errorText(e));
        throw;
    }
}

// Success shows only as the absence of an exception: what del() yields is dropped.
QCoro::Task<void> CustomerRepository::deleteCustomer(QString id)
{
    const auto api = m_api;
    try {
        auto request = api->del(QStringLiteral("customers/") + id);
        co_await request;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Error deleting customer ") + id + QStringLiteral(": ") + errorText(e));
        throw;
    }
}

} // namespace kelmora
