/*
 * Feeds the home screen from the registry's current dashboard object and starts its loads.
 * follow() keeps one connection to that object and moves it when the registry announces a change;
 * the getters read straight from the object and give zeros or an empty text while there is none.
 * start() loads once per instance, refresh() loads without waiting, and pullToRefresh() awaits the
 * load so that an indicator can follow it.
 */
#include "home_screen_state.h"

#include "core/money.h"
#include "core/palette.h"
#include "providers/auth_provider.h"
#include "providers/dashboard_provider.h"
#include "ui/app/registry.h"
#include "ui/screens/home/main_screens.h"

#include <QColor>
#include <QVariantMap>

namespace kelmora {

namespace {

QVariantMap statCard(const QString &title, const QString &value, const char *icon, QRgb color)
{
    // fromRgba keeps the alpha of the QRgb, which QColor's plain QRgb constructor ignores.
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

HomeScreenState::HomeScreenState(QObject *parent) : QObject(parent)
{
    connect(Registry::instance(), &Registry::objectsChanged, this, &HomeScreenState::follow);
    // The signal reports only later changes, so a dashboard object already registered has to be
    // picked up here.
    follow();
}

HomeScreenState::~HomeScreenState()
{
    disconnect(m_dashboardConnection);
}

void HomeScreenState::follow()
{
    DashboardProvider *current = Registry::instance()->get<DashboardProvider>().get();
    // With the same object as before, the existing connection stays and no redraw is asked for.
    if (current == m_dashboard)
        return;
    // The old connection goes first; otherwise a replaced object that still lives would keep
    // triggering redraws.
    disconnect(m_dashboardConnection);
    m_dashboard = current;
    if (current)
        m_dashboardConnection = connect(current, &StateObject::changed, this, &HomeScreenState::changed);
    emit changed();
}

HomeScreenState::Body HomeScreenState::body() const
{
    // The order decides the form: loading with sales of 0 gives Loading, while loading with sales
    // of 250 passes on to the error check and, without an error, to Content.
    if (!m_dashboard)
        return Body::Loading;
    // While a refresh runs with a sales figure, the figures stay visible.
    if (m_dashboard->isLoading() && m_dashboard->todaysSales() == 0)
        return Body::Loading;
    if (m_dashboard->hasError())
        return Body::Failed;
    return Body::Content;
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
    // A second call does nothing; repeated loads go through refresh() or pullToRefresh().
    if (m_started)
        return;
    m_started = true;
    refresh();
}

void HomeScreenState::refresh()
{
    if (auto dashboard = Registry::instance()->get<DashboardProvider>())
        dashboard->fetchDashboardMetrics(); // runs on; the provider keeps itself alive
}

void HomeScreenState::pullToRefresh()
{
    // A pull during a running one is dropped, so one load cannot clear the flag while another
    // still runs.
    if (m_refreshing)
        return;
    fetchWhileRefreshing();
}

QCoro::Task<void> HomeScreenState::fetchWhileRefreshing()
{
    // The shared pointer lives in the coroutine frame and holds the provider until the load ends,
    // even if the registry replaces it.
    auto dashboard = Registry::instance()->get<DashboardProvider>();
    if (!dashboard)
        co_return;
    // Destroying this object does not stop the coroutine, so this pointer tells afterwards whether
    // the flag can still be written.
    QPointer<HomeScreenState> self(this);
    // Set only once a provider was found, so the early return above cannot leave the indicator on.
    m_refreshing = true;
    emit refreshingChanged();
    co_await dashboard->fetchDashboardMetrics();
    // The screen may have gone away meanwhile (a logout, "Dashboard").
    if (!self)
        co_return;
    m_refreshing = false;
    emit refreshingChanged();
}

void HomeScreenState::logout()
{
    // Only starts the logout and returns; with no auth object registered, nothing happens.
    if (auto auth = Registry::instance()->get<AuthProvider>())
        auth->startLogout();
}

} // namespace kelmora
