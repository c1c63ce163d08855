#pragma once

#include "models/customer.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace kelmora {

class ApiService;

// The customers resource: list, create, update and delete over the REST API.
// Holds nothing but the API client.
class CustomerRepository
{
public:
    explicit CustomerRepository(std::shared_ptr<ApiService> api);

    // GET customers; every entry of `data`, in order. A malformed entry fails
    // the whole list.
    QCoro::Task<QList<Customer>> getAllCustomers();
    // POST customers; the record as the back end stored it.
    QCoro::Task<Customer> createCustomer(Customer customer);
    // PUT customers/<id>; refused before any request when the record has no id.
    QCoro::Task<Customer> updateCustomer(Customer customer);
    // DELETE customers/<id>; the answer is not read.
    QCoro::Task<void> deleteCustomer(QString id);

private:
    std::shared_ptr<ApiService> m_api;
};

} // namespace kelmora
