#include "providers/customer_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "repositories/customer_repository.h"

namespace kelmora {

CustomerProvider::CustomerProvider(std::shared_ptr<CustomerRepository> repository)
    : m_repository(std::move(repository)), m_customers(new CustomerListModel(this))
{
}

QCoro::Task<void> CustomerProvider::runOperation(QString failurePrefix,
                                                 std::function<QCoro::Task<void>()> work, bool raise)
{
    auto self = keepAlive();
    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    std::exception_ptr failure;
    try {
        co_await work();
        m_errorMessage.reset();
    } catch (...) {
        failure = std::current_exception();
        m_errorMessage = failurePrefix + errorText(failure);
        console::print(*m_errorMessage);
    }

    m_isLoading = false;
    notifyListeners();
    if (failure && raise)
        std::rethrow_exception(failure);
}

QCoro::Task<void> CustomerProvider::fetchCustomers()
{
    auto self = keepAlive();
    co_await runOperation(
        QStringLiteral("Failed to load customers: "),
        [this]() -> QCoro::Task<void> {
            const auto repository = m_repository;
            QList<Customer> loaded = co_await repository->getAllCustomers();
            m_customers->replaceAll(std::move(loaded));
        },
        false);
}

QCoro::Task<void> CustomerProvider::addCustomer(Customer customer)
{
    auto self = keepAlive();
    co_await runOperation(
        QStringLiteral("Failed to add customer: "),
        [this, customer]() -> QCoro::Task<void> {
            const auto repository = m_repository;
            const Customer created = co_await repository->createCustomer(customer);
            m_customers->append(created);
        },
        true);
}

QCoro::Task<void> CustomerProvider::updateCustomer(Customer customer)
{
    auto self = keepAlive();
    co_await runOperation(
        QStringLiteral("Failed to update customer: "),
        [this, customer]() -> QCoro::Task<void> {
            const auto repository = m_repository;
            const Customer updated = co_await repository->updateCustomer(customer);
            const QList<Customer> &list = m_customers->items();
            for (int row = 0; row < list.size(); ++row) {
                if (list.at(row).id() == customer.id()) {
                    m_customers->replaceAt(row, updated);
                    break;
                }
            }
        },
        true);
}

QCoro::Task<void> CustomerProvider::deleteCustomer(QString id)
{
    auto self = keepAlive();
    co_await runOperation(
        QStringLiteral("Failed to delete customer: "),
        [this, id]() -> QCoro::Task<void> {
            const auto repository = m_repository;
            co_await repository->deleteCustomer(id);
            for (int row = int(m_customers->items().size()) - 1; row >= 0; --row) {
                if (m_customers->items().at(row).id() == id)
                    m_customers->removeAt(row);
            }
        },
        true);
}

std::optional<Customer> CustomerProvider::getCustomerById(const QString &id) const
{
    for (const Customer &customer : customers()) {
        if (customer.id() == id)
            return customer;
    }
    console::print(QStringLiteral("Customer with ID ") + id
                   + QStringLiteral(" not found: Bad state: No element"));
    return std::nullopt;
}

void CustomerProvider::startFetchCustomers()
{
    fetchCustomers();
}

} // namespace kelmora
