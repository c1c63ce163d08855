#include "providers/dashboard_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/json.h"
#include "services/api_service.h"

#include <array>
#include <exception>

namespace kelmora {

namespace {

// One request's end: its result, or the error it failed with and the rank of
// that failure among the failures of the same fetch (0 = first to happen).
struct Settled
{
    std::optional<Json> result;
    std::exception_ptr error;
    int failureRank = -1;
};

// Awaits one request that is already under way, catching its failure, so the
// caller can wait for every request and still tell which failed first.
QCoro::Task<Settled> settle(QCoro::Task<std::optional<Json>> request,
                            std::shared_ptr<int> failuresSoFar)
{
    Settled settled;
    try {
        settled.result = co_await std::move(request);
    } catch (...) {
        settled.error = std::current_exception();
        settled.failureRank = (*failuresSoFar)++;
    }
    co_return settled;
}

// {"data": [{"totalSales": n}, ...]}: the first entry's total; 0 when the
// answer is none (401), "data" is not a non-empty array, or the total is
// absent or null.
double readSalesTotal(const std::optional<Json> &result)
{
    if (!result)
        return 0;
    const Json &data = json::valueOf(json::requireObject(*result, "sales trend"), "data");
    if (!data.is_array() || data.empty())
        return 0;
    const Json &first = json::requireObject(data.front(), "sales trend entry");
    if (json::valueOf(first, "totalSales").is_null())
        return 0;
    return json::requireDouble(first, "totalSales");
}

// {"data": {"count": n}}: n; 0 when the answer is none (401), or "data" or
// "count" is absent or null. A count that is not an integer is an error.
qint64 readCount(const std::optional<Json> &result, const char *what)
{
    if (!result)
        return 0;
    const Json &data = json::valueOf(json::requireObject(*result, what), "data");
    if (data.is_null())
        return 0;
    return json::optionalInteger(json::requireObject(data, what), "count").value_or(0);
}

} // namespace

DashboardProvider::DashboardProvider(std::shared_ptr<ApiService> api) : m_api(std::move(api)) {}

QCoro::Task<void> DashboardProvider::fetchDashboardMetrics()
{
    auto self = keepAlive();
    auto api = m_api;

    m_isLoading = true;
    m_errorMessage.reset();
    notifyListeners();

    // All five requests are sent before any answer is awaited; the last two
    // only count for success or failure.
    const ApiService::QueryParams today{{QStringLiteral("date"), QStringLiteral("today")}};
    auto failures = std::make_shared<int>(0);
    std::array<QCoro::Task<Settled>, 5> requests{
        settle(api->get(QStringLiteral("reports/sales-trend"), today), failures),
        settle(api->get(QStringLiteral("transactions/count"), today), failures),
        settle(api->get(QStringLiteral("customers/count")), failures),
        settle(api->get(QStringLiteral("users/count")), failures),
        settle(api->get(QStringLiteral("reports/top-products")), failures),
    };
    std::array<Settled, 5> answers;
    for (std::size_t i = 0; i < requests.size(); ++i)
        answers[i] = co_await std::move(requests[i]);

    try {
        std::exception_ptr firstFailure;
        for (const auto &answer : answers)
            if (answer.failureRank == 0)
                firstFailure = answer.error;
        if (firstFailure)
            std::rethrow_exception(firstFailure);

        m_todaysSales = readSalesTotal(answers[0].result);
        m_todaysTransactions = readCount(answers[1].result, "transactions count");
        m_totalCustomers = readCount(answers[2].result, "customers count");
    } catch (...) {
        m_errorMessage = QString::fromLatin1(fetchFailedMessage);
        console::print(errorText(std::current_exception()));
    }

    m_isLoading = false;
    notifyListeners();
}

} // namespace kelmora
