/*
 * Turns the sales provider's state into what the analytics screen shows, and the screen's actions
 * into provider calls. The provider's changed signal is passed on as this object's own, upon which
 * the screen reads the form and texts again. Setting a provider loads nothing; fetchTransactions()
 * has to be called for that. Without a provider the texts are empty and fetching and scrolling do
 * nothing.
 */
#include "ui/screens/analytics/analytics_dashboard_screen_state.h"

#include "core/money.h"
#include "core/transient_messages.h"
#include "providers/sales_provider.h"
#include "providers/waiting_sales_provider.h"
#include "ui/app/registry.h"

namespace kelmora {

AnalyticsDashboardScreenState::AnalyticsDashboardScreenState(QObject *parent) : QObject(parent) {}

AnalyticsDashboardScreenState::~AnalyticsDashboardScreenState()
{
    disconnect(m_salesWatch);
}

void AnalyticsDashboardScreenState::setSalesProvider(SalesProvider *provider)
{
    if (m_sales == provider)
        return;
    // The old provider is let go first, so that its late notifications no longer redraw a screen
    // showing the new one.
    disconnect(m_salesWatch);
    m_sales = provider;
    if (provider)
        m_salesWatch = connect(provider, &StateObject::changed, this, &AnalyticsDashboardScreenState::changed);
    emit providerChanged();
    emit changed();
}

// The order of the tests decides. A reload with 20 transactions and a summary present keeps
// showing Content, while a retry on an empty list shows Loading rather than the earlier error.
// Once neither load runs, an error wins over both Empty and Content.
AnalyticsDashboardScreenState::BodyForm AnalyticsDashboardScreenState::bodyForm() const
{
    if (!m_sales)
        return BodyForm::Loading;
    const bool empty = m_sales->transactions().isEmpty();
    const bool loading = m_sales->isLoading() || m_sales->isLoadingSummary();
    if (loading && (empty || !m_sales->summary()))
        return BodyForm::Loading;
    if (m_sales->hasError())
        return BodyForm::Error;
    if (empty)
        return BodyForm::Empty;
    return BodyForm::Content;
}

QString AnalyticsDashboardScreenState::errorMessage() const
{
    return m_sales ? m_sales->errorMessageText() : QString();
}

QString AnalyticsDashboardScreenState::totalSalesText() const
{
    if (!m_sales || !m_sales->summary())
        return QString();
    return money::dollars(money::fromCents(m_sales->summary()->totalCents()));
}

QString AnalyticsDashboardScreenState::totalTransactionsText() const
{
    if (!m_sales || !m_sales->summary())
        return QString();
    return QString::number(m_sales->summary()->count());
}

QString AnalyticsDashboardScreenState::customerLine(const QString &customerName)
{
    return QStringLiteral("Customer: ")
           + (customerName.isEmpty() ? QStringLiteral("Walk-in") : customerName);
}

void AnalyticsDashboardScreenState::fetchTransactions()
{
    if (m_sales) {
        m_sales->startFetchTransactions();
        m_sales->startFetchSummary();
    }
}

// Asks for more before the end is reached: if kLoadMoreExtent were 200 and the maximum 1000, from
// position 800 on. A list too short to scroll qualifies at once.
void AnalyticsDashboardScreenState::onScroll(double position, double maxScrollExtent)
{
    if (m_sales && position >= maxScrollExtent - kLoadMoreExtent)
        m_sales->startLoadMoreTransactions();
}

void AnalyticsDashboardScreenState::refresh()
{
    fetchTransactions();
    TransientMessages::instance()->showDefault(QStringLiteral("Sales Data Refreshed!"));
}

void AnalyticsDashboardScreenState::sync()
{
    auto *messages = TransientMessages::instance();
    messages->showDefault(QStringLiteral("Attempting to sync unsynced transactions..."));
    // Sends what waits on this till for this session; the second message
    // follows once that round has ended.
    WaitingSalesProvider *waiting = Registry::instance()->waitingSales();
    if (!waiting) {
        messages->showDefault(QStringLiteral("Transaction sync attempt completed."));
        return;
    }
    // The callback is tied to the waiting sales and captures nothing of this object, so the
    // closing message still appears if the screen has gone meanwhile.
    QCoro::connect(waiting->sendWaiting(), waiting, [] {
        TransientMessages::instance()->showDefault(QStringLiteral("Transaction sync attempt completed."));
    });
}

// hasId is separate from the text, so an empty id marked as present is still passed on.
void AnalyticsDashboardScreenState::openTransaction(const QString &id, bool hasId)
{
    if (!hasId) {
        TransientMessages::instance()->showDefault(
            QStringLiteral("Transaction ID is missing. Cannot view details."));
        return;
    }
    emit invoiceRequested(id);
}

} // namespace kelmora
