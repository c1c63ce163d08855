#include "home_screen_state.h"

#include "core/after_wait.h"
#include "core/money.h"
#include "core/palette.h"
#include "providers/auth_provider.h"
#include "providers/dashboard_provider.h"
#include "ui/screens/home/main_screens.h"

#include <QColor>
#include <QVariantMap>

namespace kelmora {

namespace {

QVariantMap statCard(const QString &title, const QString &value, const char *icon, QRgb color)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("value"), value},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("color"), QColor::fromRgba(color)}};
}

QVariantMap quickAction(const QString &title, const char *icon, QRgb color,
                        const char *screenPath)
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("color"), QColor::fromRgba(color)},
            {QStringLiteral("screen"), mainScreens::urlOf(screenPath)}};
}

using palette::blue;
using palette::green;
using palette::orange;
using palette::purple;
using palette::red;
using palette::teal;

} // namespace

HomeScreenState::HomeScreenState(QObject *parent) : QObject(parent) {}

HomeScreenState::~HomeScreenState() = default;

void HomeScreenState::setDashboard(DashboardProvider *dashboard)
{
    if (m_dashboard.watch(dashboard, this, [this] { emit changed(); }))
        emit changed();
}

void HomeScreenState::setAuthProvider(AuthProvider *auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authProviderChanged();
}

HomeScreenState::Body HomeScreenState::body() const
{
    if (!m_dashboard)
        return Body::Loading;
    // While a refresh runs with a sales figure, the figures stay visible.
    return bodyFormOf(m_dashboard->isLoading() && m_dashboard->todaysSales() == 0, m_dashboard->hasError(),
                      false, Body::Content);
}

QString HomeScreenState::errorMessage() const
{
    return m_dashboard ? m_dashboard->errorMessageText() : QString();
}

QVariantList HomeScreenState::statCards() const
{
    const double sales = m_dashboard ? m_dashboard->todaysSales() : 0;
    const qint64 transactions = m_dashboard ? m_dashboard->todaysTransactions() : 0;
    const qint64 customers = m_dashboard ? m_dashboard->totalCustomers() : 0;
    return {
        statCard(QStringLiteral("Today's Sales"), money::rupees(sales), "attach_money", green),
        statCard(QStringLiteral("Transactions"), QString::number(transactions), "receipt_long", blue),
        statCard(QStringLiteral("Total Customers"), QString::number(customers), "people", orange),
        // Not computed: the back end offers no low-stock count for the day.
        statCard(QStringLiteral("Low Stock"), QStringLiteral("0"), "warning", red),
    };
}

QVariantList HomeScreenState::quickActions() const
{
    return {
        quickAction(QStringLiteral("New Sale"), "point_of_sale", green, mainScreens::sales),
        quickAction(QStringLiteral("Products"), "inventory_2", blue, mainScreens::productList),
        quickAction(QStringLiteral("Customers"), "groups", orange, mainScreens::customerList),
        quickAction(QStringLiteral("Sales History"), "receipt_long", purple, mainScreens::transactionList),
        quickAction(QStringLiteral("Analytics"), "analytics", teal, mainScreens::analytics),
    };
}

void HomeScreenState::start()
{
    if (m_started)
        return;
    m_started = true;
    refresh();
}

void HomeScreenState::refresh()
{
    if (m_dashboard)
        m_dashboard->fetchDashboardMetrics(); // runs on; the provider keeps itself alive
}

void HomeScreenState::pullToRefresh()
{
    if (m_refreshing)
        return;
    fetchWhileRefreshing();
}

QCoro::Task<void> HomeScreenState::fetchWhileRefreshing()
{
    if (!m_dashboard)
        co_return;
    m_refreshing = true;
    emit refreshingChanged();
    // The screen may go away meanwhile (a logout, "Dashboard").
    auto fetching = afterWait(this, m_dashboard->fetchDashboardMetrics(), [this] {
        m_refreshing = false;
        emit refreshingChanged();
    });
    co_await std::move(fetching);
}

void HomeScreenState::logout()
{
    if (m_auth)
        m_auth->startLogout();
}

} // namespace kelmora
