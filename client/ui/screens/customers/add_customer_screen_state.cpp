#include "ui/screens/customers/add_customer_screen_state.h"

#include "core/after_wait.h"
#include "core/errors.h"
#include "providers/customer_provider.h"

#include <exception>

namespace kelmora {

namespace {

// A trimmed text, or none when nothing is left of it.
std::optional<QString> trimmedOrNone(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> textOrNone(const QVariant &value)
{
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

// Saves `customer` through `provider` (held until the save ends, even if the
// registry replaces it meanwhile) and shows how it went. It touches no
// editor: the messages are the app's, shown even when the sheet has closed
// meanwhile, so that no save ends unnoticed.
QCoro::Task<bool> saveAndReport(CustomerProvider *provider, Customer customer, bool editing)
{
    const auto keep = provider->keepAlive();
    try {
        if (editing)
            co_await provider->updateCustomer(customer);
        else
            co_await provider->addCustomer(customer);
    } catch (...) {
        const QString recorded = provider->errorMessageText();
        AddCustomerScreenState::_showSnackBar(
                QStringLiteral("Operation failed: ") + (recorded.isEmpty() ? errorText(std::current_exception()) : recorded),
                TransientMessages::Look::Failure);
        co_return false;
    }
    AddCustomerScreenState::_showSnackBar(editing ? QStringLiteral("Customer updated successfully!")
                                                  : QStringLiteral("Customer added successfully!"),
                                          TransientMessages::Look::Success);
    co_return true;
}

} // namespace

AddCustomerScreenState::AddCustomerScreenState(QObject *parent) : QObject(parent) {}

AddCustomerScreenState::~AddCustomerScreenState() = default;

void AddCustomerScreenState::componentComplete()
{
    start(m_customer);
}

void AddCustomerScreenState::start(std::optional<Customer> customer)
{
    if (m_started)
        return;
    m_started = true;
    m_customer = std::move(customer);
    m_isEditing = m_customer.has_value();
    if (m_customer) {
        const Customer &c = *m_customer;
        _nameController = c.name();
        _emailController = c.email().value_or(QString());
        _phoneController = c.phone().value_or(QString());
        _addressController = c.address().value_or(QString());
    }
    emit changed();
}

void AddCustomerScreenState::setCustomerProvider(CustomerProvider *provider)
{
    if (!m_provider.watch(provider, this, [this] { emit changed(); }))
        return;
    emit providerChanged();
    emit changed();
}

QVariantMap AddCustomerScreenState::customerValue() const
{
    if (!m_customer)
        return {};
    const Customer &c = *m_customer;
    return {
        {QStringLiteral("id"), c.id().value_or(QString())},
        {QStringLiteral("hasId"), c.id().has_value()},
        {QStringLiteral("name"), c.name()},
        {QStringLiteral("email"), c.email().value_or(QString())},
        {QStringLiteral("phone"), c.phone().value_or(QString())},
        {QStringLiteral("address"), c.address().value_or(QString())},
    };
}

void AddCustomerScreenState::setCustomerValue(const QVariantMap &value)
{
    if (m_started)
        return;
    if (value.isEmpty()) {
        m_customer.reset();
        return;
    }
    std::optional<QString> id;
    if (value.value(QStringLiteral("hasId")).toBool())
        id = value.value(QStringLiteral("id")).toString();
    m_customer = Customer(id, QString(), value.value(QStringLiteral("name")).toString(),
                          textOrNone(value.value(QStringLiteral("email"))),
                          textOrNone(value.value(QStringLiteral("phone"))),
                          textOrNone(value.value(QStringLiteral("address"))));
}

void AddCustomerScreenState::setField(QString &field, const QString &text)
{
    if (field == text)
        return;
    field = text;
    emit changed();
}

void AddCustomerScreenState::setName(const QString &text) { setField(_nameController, text); }
void AddCustomerScreenState::setEmail(const QString &text) { setField(_emailController, text); }
void AddCustomerScreenState::setPhone(const QString &text) { setField(_phoneController, text); }
void AddCustomerScreenState::setAddress(const QString &text) { setField(_addressController, text); }

bool AddCustomerScreenState::isLoading() const
{
    return m_saving || (m_provider && m_provider->isLoading());
}

QString AddCustomerScreenState::errorMessage() const
{
    return m_provider ? m_provider->errorMessageText() : QString();
}

QString AddCustomerScreenState::validateName(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("Name cannot be empty");
    return {};
}

QString AddCustomerScreenState::validateEmail(const QString &text)
{
    // Only a missing "@" is refused; the text is taken as typed.
    if (!text.isEmpty() && !text.contains(QLatin1Char('@')))
        return QStringLiteral("Enter a valid email");
    return {};
}

bool AddCustomerScreenState::validateForm()
{
    m_nameError = validateName(_nameController);
    m_emailError = validateEmail(_emailController);
    emit changed();
    return m_nameError.isEmpty() && m_emailError.isEmpty();
}

Customer AddCustomerScreenState::buildCustomer() const
{
    std::optional<QString> id;
    if (m_isEditing && m_customer)
        id = m_customer->id();
    return Customer(id, QString(), _nameController.trimmed(), trimmedOrNone(_emailController),
                    trimmedOrNone(_phoneController), trimmedOrNone(_addressController));
}

void AddCustomerScreenState::_showSnackBar(const QString &message, TransientMessages::Look colour)
{
    TransientMessages::instance()->show(message, colour);
}

QCoro::Task<bool> AddCustomerScreenState::saveCustomer()
{
    if (!validateForm())
        co_return false;
    if (!m_provider) {
        _showSnackBar(QStringLiteral("Operation failed: The customer state is not available."),
                      TransientMessages::Look::Failure);
        co_return false;
    }
    m_saving = true;
    emit changed();
    // Started into a named task: no temporaries inside the co_await.
    auto saving = afterWait(this, saveAndReport(m_provider.get(), buildCustomer(), m_isEditing), [this](bool saved) {
        m_saving = false;
        emit changed();
        if (saved)
            emit closeRequested();
    });
    co_return co_await std::move(saving);
}

void AddCustomerScreenState::_saveCustomer()
{
    if (isLoading())
        return;
    saveCustomer();
}

} // namespace kelmora
