#include "ui/screens/customers/customer_list_screen_state.h"

#include "core/errors.h"
#include "core/transient_messages.h"
#include "providers/customer_provider.h"

#include <exception>

namespace kelmora {

namespace {

// Deletes through `provider` (held until the deletion ends, even if the
// registry replaces it meanwhile) and shows how it went; it touches no
// screen, so it ends the same whether or not the list is still shown.
QCoro::Task<void> deleteAndReport(CustomerProvider *provider, QString id, QString name)
{
    const auto keep = provider->keepAlive();

    std::exception_ptr failure;
    try {
        co_await provider->deleteCustomer(id);
    } catch (...) {
        failure = std::current_exception();
    }

    if (failure) {
        const QString recorded = provider->errorMessageText();
        TransientMessages::instance()->showDefault(QStringLiteral("Failed to delete customer: ")
                                                   + (recorded.isEmpty() ? errorText(failure) : recorded));
        co_return;
    }
    TransientMessages::instance()->showDefault(QStringLiteral("Customer \"") + name
                                               + QStringLiteral("\" deleted successfully!"));
}

} // namespace

CustomerListScreenState::CustomerListScreenState(QObject *parent) : QObject(parent) {}

CustomerListScreenState::~CustomerListScreenState() = default;

void CustomerListScreenState::setCustomerProvider(CustomerProvider *provider)
{
    if (!m_provider.watch(provider, this, [this] { emit changed(); }))
        return;
    emit providerChanged();
    emit changed();
}

CustomerListScreenState::BodyForm CustomerListScreenState::bodyForm() const
{
    if (!m_provider)
        return BodyForm::Loading;
    return bodyFormOf(m_provider->isLoading(), m_provider->hasError(), m_provider->customers().isEmpty(),
                      BodyForm::List);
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

QCoro::Task<void> CustomerListScreenState::deleteCustomer(QString id, QString name)
{
    if (!m_provider)
        co_return;
    auto deleting = deleteAndReport(m_provider.get(), std::move(id), std::move(name));
    co_await std::move(deleting);
}

} // namespace kelmora
