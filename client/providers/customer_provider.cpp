/*
 * Keeps the in-memory customer list in step with the repository. Each back-end operation opens
 * with beginOperation, awaits the repository, changes the list model only once the answer is in,
 * and closes with finishOperation. A failure is caught and held in a local, so that the closing
 * step runs before it is raised again. Lookups by id read the loaded list alone and touch neither
 * the loading flag nor the error text.
 */
#include "providers/customer_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "repositories/customer_repository.h"

namespace kelmora {

CustomerProvider::CustomerProvider(std::shared_ptr<CustomerRepository> repository)
    : m_repository(std::move(repository)), m_customers(new CustomerListModel(this))
{
}

void CustomerProvider::beginOperation()
{
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();
}

void CustomerProvider::finishOperation(const QString &failurePrefix, const std::exception_ptr &failure)
{
    if (failure) {
        m_errorMessage = failurePrefix + errorText(failure);
        console::print(*m_errorMessage);
    } else {
        m_errorMessage.reset();
    }
    // Switched off after the error text is settled, so one notification shows listeners both
    // together.
    m_isLoading = false;
    notifyListeners();
}

QCoro::Task<void> CustomerProvider::fetchCustomers()
{
    // This handle lives in the coroutine's frame and keeps the provider in existence while the
    // request is pending.
    auto self = keepAlive();
    beginOperation();
    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        auto request = repository->getAllCustomers();
        QList<Customer> loaded = co_await request;
        // Reached only on success, so a failed load leaves the earlier customers in place.
        m_customers->replaceAll(std::move(loaded));
    } catch (...) {
        failure = std::current_exception();
    }
    finishOperation(QStringLiteral("Failed to load customers: "), failure);
}

QCoro::Task<void> CustomerProvider::addCustomer(Customer customer)
{
    auto self = keepAlive();
    beginOperation();
    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        auto request = repository->createCustomer(customer);
        const Customer created = co_await request;
        // The record that the repository returned goes into the list, not the one passed in.
        m_customers->append(created);
    } catch (...) {
        failure = std::current_exception();
    }
    finishOperation(QStringLiteral("Failed to add customer: "), failure);
    // Raised only after finishOperation, so a caller that catches it already finds the error text
    // set and isLoading false.
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CustomerProvider::updateCustomer(Customer customer)
{
    auto self = keepAlive();
    beginOperation();
    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        auto request = repository->updateCustomer(customer);
        const Customer updated = co_await request;
        const QList<Customer> &list = m_customers->items();
        for (int row = 0; row < list.size(); ++row) {
            // Rows are searched after the answer, by the id that was sent. If no loaded row has
            // it, the list stays as it is and the update still counts as a success.
            if (list.at(row).id() == customer.id()) {
                m_customers->replaceAt(row, updated);
                break;
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    finishOperation(QStringLiteral("Failed to update customer: "), failure);
    if (failure)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CustomerProvider::deleteCustomer(QString id)
{
    auto self = keepAlive();
    beginOperation();
    const auto repository = m_repository;
    std::exception_ptr failure;
    try {
        auto request = repository->deleteCustomer(id);
        co_await request;
        // Going backwards keeps the rows still to be checked at their numbers. With ids a, b, a
        // and a deletion of a, row 2 goes first, then row 0, and b remains.
        for (int row = int(m_customers->items().size()) - 1; row >= 0; --row) {
            if (m_customers->items().at(row).id() == id)
                m_customers->removeAt(row);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    finishOperation(QStringLiteral("Failed to delete customer: "), failure);
    if (failure)
        std::rethrow_exception(failure);
}

std::optional<Customer> CustomerProvider::getCustomerById(const QString &id) const
{
    for (const Customer &customer : customers()) {
        // A customer without an id never matches, because an empty optional differs from every
        // string.
        if (customer.id() == id)
            return customer;
    }
    console::print(QStringLiteral("Customer with ID ") + id
                   + QStringLiteral(" not found: Bad state: No element"));
    return std::nullopt;
}

void CustomerProvider::startFetchCustomers()
{
    // The returned task is dropped, but the coroutine has already started and runs on by itself.
    // Nothing is lost on failure, since fetchCustomers records it.
    fetchCustomers();
}

} // namespace kelmora
