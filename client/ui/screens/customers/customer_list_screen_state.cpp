/*
 * Turns the customer state object's flags into one body form and runs a deletion in steps.
 * _confirmDeleteCustomer() asks the screen for a dialog, _deleteConfirmed() starts the coroutine
 * once the user agrees, and deleteCustomer() awaits the provider and reports the outcome. Loads
 * are started without waiting; the body form is read again when the provider's changed signal is
 * passed on.
 */
#include "ui/screens/customers/customer_list_screen_state.h"

#include "core/errors.h"
#include "core/transient_messages.h"
#include "providers/customer_provider.h"

#include <exception>

namespace kelmora {

CustomerListScreenState::CustomerListScreenState(QObject *parent) : QObject(parent) {}

CustomerListScreenState::~CustomerListScreenState()
{
    disconnect(m_providerWatch);
}

void CustomerListScreenState::setCustomerProvider(CustomerProvider *provider)
{
    if (m_provider == provider)
        return;
    disconnect(m_providerWatch);
    m_provider = provider;
    if (provider)
        m_providerWatch = connect(provider, &StateObject::changed, this, &CustomerListScreenState::changed);
    emit providerChanged();
    emit changed();
}

CustomerListScreenState::BodyForm CustomerListScreenState::bodyForm() const
{
    // A missing provider counts as loading. Loading also comes before an earlier error or a list
    // already held, so a reload hides both until it ends.
    if (!m_provider || m_provider->isLoading())
        return BodyForm::Loading;
    if (m_provider->hasError())
        return BodyForm::Error;
    if (m_provider->customers().isEmpty())
        return BodyForm::Empty;
    return BodyForm::List;
}

QString CustomerListScreenState::errorMessage() const
{
    return m_provider ? m_provider->errorMessageText() : QString();
}

QString CustomerListScreenState::deleteQuestion(const QString &name)
{
    return QStringLiteral("Are you sure you want to delete \"") + name
           + QStringLiteral("\"? This action cannot be undone.");
}

void CustomerListScreenState::fetchCustomers()
{
    if (m_provider)
        m_provider->fetchCustomers();
}

void CustomerListScreenState::_showAddEditCustomerSheet(const QVariantMap &customer)
{
    emit addEditSheetRequested(customer);
}

void CustomerListScreenState::_onEditorSheetClosed()
{
    fetchCustomers();
}

void CustomerListScreenState::_confirmDeleteCustomer(const QString &id, const QString &name, bool hasId)
{
    if (!hasId)
        return;
    emit deleteConfirmationRequested(id, name);
}

void CustomerListScreenState::_deleteConfirmed(const QString &id, const QString &name)
{
    deleteCustomer(id, name);
}

// The texts are taken by value because the coroutine can outlive the caller's arguments; its frame
// keeps the copies across the await.
QCoro::Task<void> CustomerListScreenState::deleteCustomer(QString id, QString name)
{
    // The state object the deletion goes through, held until it ends even if
    // the registry replaces it meanwhile.
    QPointer<CustomerProvider> provider = m_provider;
    if (!provider)
        co_return;
    const auto keep = provider->keepAlive();

    std::exception_ptr failure;
    try {
        co_await provider->deleteCustomer(id);
    } catch (...) {
        failure = std::current_exception();
    }

    // From here on only locals and the copied parameters are used, no member of this object, so
    // the outcome is shown even if the screen has closed meanwhile.
    if (failure) {
        const QString recorded = provider->errorMessageText();
        TransientMessages::instance()->showDefault(QStringLiteral("Failed to delete customer: ")
                                                   + (recorded.isEmpty() ? errorText(failure) : recorded));
        co_return;
    }
    TransientMessages::instance()->showDefault(QStringLiteral("Customer \"") + name
                                               + QStringLiteral("\" deleted successfully!"));
}

} // namespace kelmora
