/*
 * Supplies the side drawer's fixed entries and its organisation line, and passes a logout on to
 * the session. The line is a copy, taken at construction and on each readSession(), so a session
 * change in between doesn't show.
 */
#include "ui/widgets/app_drawer_state.h"

#include "providers/auth_provider.h"
#include "ui/app/registry.h"
#include "ui/screens/home/main_screens.h"

#include <QVariantMap>

namespace kelmora {

namespace {

// Each entry carries the same four keys; those it has no use for hold empty strings, as in the
// divider.
QVariantMap entry(const QString &title, const char *icon, const char *action, const QString &screen = {})
{
    return {{QStringLiteral("title"), title},
            {QStringLiteral("icon"), QString::fromLatin1(icon)},
            {QStringLiteral("action"), QString::fromLatin1(action)},
            {QStringLiteral("screen"), screen}};
}

} // namespace

AppDrawerState::AppDrawerState(QObject *parent) : QObject(parent)
{
    readSession();
}

QVariantList AppDrawerState::entries() const
{
    using namespace mainScreens;
    return {
        entry(QStringLiteral("Dashboard"), "home", "dashboard"),
        entry(QStringLiteral("New Sale"), "point_of_sale", "push", urlOf(sales)),
        entry(QStringLiteral("Products"), "category", "push", urlOf(productList)),
        entry(QStringLiteral("Customers"), "people", "push", urlOf(customerList)),
        entry(QStringLiteral("Sales History"), "receipt_long", "push", urlOf(transactionList)),
        entry(QString(), "", "divider"),
        entry(QStringLiteral("Logout"), "logout", "logout"),
    };
}

void AppDrawerState::readSession()
{
    const auto auth = Registry::instance()->get<AuthProvider>();
    // No provider and no organisation end alike, in an empty line; an id of "42" gives "Org ID:
    // 42".
    const auto organizationId = auth ? auth->organizationId() : std::nullopt;
    const QString line = organizationId ? QStringLiteral("Org ID: ") + *organizationId : QString();
    // Opening the drawer again with the same organisation emits nothing.
    if (line == m_organizationLine)
        return;
    m_organizationLine = line;
    emit organizationLineChanged();
}

void AppDrawerState::logout()
{
    // Without a registered provider, logging out does nothing.
    if (auto auth = Registry::instance()->get<AuthProvider>())
        auth->startLogout();
}

} // namespace kelmora
