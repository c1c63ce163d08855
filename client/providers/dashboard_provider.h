#pragma once

#include "core/state_object.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace kelmora {

class ApiService;

// The day's key figures of the home screen: today's sales total, today's
// number of transactions and the number of customers. One operation,
// fetchDashboardMetrics(), asks the back end for them with five GET requests
// sent together, and notifies before and after.
class DashboardProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Held by the state registry")
    Q_PROPERTY(double todaysSales READ todaysSales NOTIFY changed)
    Q_PROPERTY(qint64 todaysTransactions READ todaysTransactions NOTIFY changed)
    Q_PROPERTY(qint64 totalCustomers READ totalCustomers NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // Empty while there is no error.
    Q_PROPERTY(QString errorMessage READ errorMessageText NOTIFY changed)
    Q_PROPERTY(bool hasError READ hasError NOTIFY changed)

public:
    static constexpr const char *fetchFailedMessage = "Failed to load dashboard data. Please try again.";

    double todaysSales() const { return m_todaysSales; }
    qint64 todaysTransactions() const { return m_todaysTransactions; }
    qint64 totalCustomers() const { return m_totalCustomers; }
    bool isLoading() const { return m_isLoading; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    QString errorMessageText() const { return m_errorMessage.value_or(QString()); }
    bool hasError() const { return m_errorMessage.has_value(); }

    // Never fails: a failed request or an unreadable answer ends in
    // errorMessage. An answer of 401 reads as zero.
    QCoro::Task<void> fetchDashboardMetrics();

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    explicit DashboardProvider(std::shared_ptr<ApiService> api);

    std::shared_ptr<ApiService> m_api;
    double m_todaysSales = 0;
    qint64 m_todaysTransactions = 0;
    qint64 m_totalCustomers = 0;
    bool m_isLoading = false;
    std::optional<QString> m_errorMessage;
};

} // namespace kelmora
