/*
 * Feeds a transaction list view from two replaceable providers, one for sales and one for
 * customers. A change in either ends in bump(), which raises a revision count and emits changed().
 * The body form, error text and customer labels are worked out from the providers when asked for,
 * with only the customer names cached. Loading, paging and opening a transaction are passed on to
 * the providers or out as a signal.
 */
#include "ui/screens/transactions/transaction_list_screen_state.h"

#include "core/transient_messages.h"
#include "providers/customer_provider.h"
#include "providers/sales_provider.h"

namespace kelmora {

TransactionListScreenState::TransactionListScreenState(QObject *parent) : QObject(parent) {}

TransactionListScreenState::~TransactionListScreenState()
{
    disconnect(m_salesWatch);
    disconnect(m_customersWatch);
}

void TransactionListScreenState::bump()
{
    ++m_revision;
    emit changed();
}

void TransactionListScreenState::setSalesProvider(SalesProvider *provider)
{
    if (m_sales == provider)
        return;
    // The old connection goes before its handle is overwritten; otherwise the former provider
    // would keep calling bump().
    disconnect(m_salesWatch);
    m_sales = provider;
    if (provider)
        m_salesWatch = connect(provider, &StateObject::changed, this, &TransactionListScreenState::bump);
    emit providersChanged();
    bump();
}

void TransactionListScreenState::setCustomerProvider(CustomerProvider *provider)
{
    if (m_customers == provider)
        return;
    disconnect(m_customersWatch);
    m_customers = provider;
    // Names cached from the former provider must not label rows under the new one.
    m_customerNamesStale = true;
    if (provider) {
        m_customersWatch = connect(provider, &StateObject::changed, this, [this] {
            m_customerNamesStale = true;
            bump();
        });
    }
    emit providersChanged();
    bump();
}

TransactionListScreenState::BodyForm TransactionListScreenState::bodyForm() const
{
    // Order matters: a missing provider or a running load hides both an earlier error and rows
    // already loaded.
    if (!m_sales || m_sales->isLoading())
        return BodyForm::Loading;
    if (m_sales->hasError())
        return BodyForm::Error;
    if (m_sales->transactions().isEmpty())
        return BodyForm::Empty;
    return BodyForm::List;
}

QString TransactionListScreenState::errorMessage() const
{
    return m_sales ? m_sales->errorMessageText() : QString();
}

QString TransactionListScreenState::idLine(const QString &id, bool hasId)
{
    const QString prefix = QStringLiteral("Transaction ID: ");
    if (!hasId)
        return prefix + QStringLiteral("N/A");
    if (id.size() < 8)
        return prefix + id;
    // Eight or more characters are cut to the first eight, so "abcdef1234" ends as "abcdef12...".
    return prefix + id.left(8) + QStringLiteral("...");
}

QString TransactionListScreenState::customerLabel(const QString &customerId, bool hasCustomerId) const
{
    const QString walkIn = QStringLiteral("Walk-in Customer");
    if (!hasCustomerId || !m_customers)
        return walkIn;
    // Rebuilt at the first lookup after a change, so labelling many rows walks the customers once.
    if (m_customerNamesStale) {
        m_customerNames.clear();
        for (const Customer &customer : m_customers->customers()) {
            // The first customer with a given id wins; those without an id are skipped.
            if (customer.id() && !m_customerNames.contains(*customer.id()))
                m_customerNames.insert(*customer.id(), customer.name());
        }
        m_customerNamesStale = false;
    }
    // An id not among the loaded customers also reads as walk-in.
    return m_customerNames.value(customerId, walkIn);
}

void TransactionListScreenState::start()
{
    fetchTransactions();
    if (m_customers)
        m_customers->startFetchCustomers();
}

void TransactionListScreenState::fetchTransactions()
{
    if (m_sales)
        m_sales->startFetchTransactions();
}

void TransactionListScreenState::onScroll(double position, double maxScrollExtent)
{
    // Also true at position 0 when the whole scroll range is within kLoadMoreExtent.
    if (m_sales && position >= maxScrollExtent - kLoadMoreExtent)
        m_sales->startLoadMoreTransactions();
}

void TransactionListScreenState::openTransaction(const QString &id, bool hasId)
{
    if (!hasId) {
        TransientMessages::instance()->showDefault(
            QStringLiteral("Transaction ID is missing. Cannot view details."));
        return;
    }
    emit invoiceRequested(id);
}

} // namespace kelmora
