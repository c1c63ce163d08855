#pragma once

#include "core/state_object.h"
#include "models/customer.h"
#include "providers/customer_list_model.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <exception>
#include <memory>
#include <optional>

namespace kelmora {

class CustomerRepository;

// The app's customer list in memory, with a loading flag and the text of the
// last failure. Every operation that reaches the back end notifies twice:
// first with isLoading true, last with isLoading false and errorMessage
// already set or cleared. Add, update and delete raise their failure to the
// caller after recording it; fetchCustomers never raises.
class CustomerProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the state registry")
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // Empty when there is no failure to show.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)
    Q_PROPERTY(kelmora::CustomerListModel *customers READ customersModel CONSTANT)

public:
    const QList<Customer> &customers() const { return m_customers->items(); }
    CustomerListModel *customersModel() const { return m_customers; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }

    QCoro::Task<void> fetchCustomers();
    QCoro::Task<void> addCustomer(Customer customer);
    QCoro::Task<void> updateCustomer(Customer customer);
    QCoro::Task<void> deleteCustomer(QString id);
    // Only among the customers already loaded; never notifies.
    std::optional<Customer> getCustomerById(const QString &id) const;

    // For QML: starts fetchCustomers without waiting for it.
    Q_INVOKABLE void startFetchCustomers();

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    explicit CustomerProvider(std::shared_ptr<CustomerRepository> repository);

    // The frame shared by the four operations: loading on, error cleared,
    // notify; then, once the work is done, the prefixed error text recorded
    // and logged on failure (cleared on success), loading off, notify. The
    // caller raises the failure afterwards where it must.
    void beginOperation();
    void finishOperation(const QString &failurePrefix, const std::exception_ptr &failure);

    std::shared_ptr<CustomerRepository> m_repository;
    CustomerListModel *m_customers;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

} // namespace kelmora
