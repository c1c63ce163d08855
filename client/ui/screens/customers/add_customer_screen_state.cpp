/*
 * Carries a customer from a list row into editable texts and back into a record sent through the
 * customer state object. The row arrives as a map before completion; start() then freezes the mode
 * and fills the fields, and from there the setters change only the texts. A save validates, builds
 * the record, awaits the add or update, then reports the outcome and asks for closing if it
 * succeeded. The form's own saving flag and the provider's loading flag together hold back a
 * second save from the button.
 */
#include "ui/screens/customers/add_customer_screen_state.h"

#include "core/errors.h"
#include "providers/customer_provider.h"

#include <exception>

namespace kelmora {

namespace {

// A trimmed text, or none when nothing is left of it.
std::optional<QString> trimmedOrNone(const QString &text)
{
    // "  a@b  " gives "a@b" and three spaces give none, so a blank optional field becomes absent
    // rather than an empty text.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

std::optional<QString> textOrNone(const QVariant &value)
{
    // Unlike trimmedOrNone(), this keeps the row's text as it is. A missing key gives an invalid
    // QVariant, which converts to an empty text and so to none.
    const QString text = value.toString();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

} // namespace

AddCustomerScreenState::AddCustomerScreenState(QObject *parent) : QObject(parent) {}

AddCustomerScreenState::~AddCustomerScreenState()
{
    disconnect(m_providerWatch);
}

void AddCustomerScreenState::componentComplete()
{
    // QML calls this once the initial properties are set, so a customer assigned by the screen is
    // already in m_customer.
    start(m_customer);
}

void AddCustomerScreenState::start(std::optional<Customer> customer)
{
    if (m_started)
        return;
    m_started = true;
    // The parameter is a copy, so componentComplete() can pass m_customer itself and have it moved
    // back here.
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
    if (m_provider == provider)
        return;
    // Keeps a replaced provider from still triggering changed here. On the first call the handle
    // is empty and disconnecting it does nothing.
    disconnect(m_providerWatch);
    m_provider = provider;
    if (provider)
        m_providerWatch = connect(provider, &StateObject::changed, this, &AddCustomerScreenState::changed);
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
    // An empty map means a new customer, so a row set earlier is dropped.
    if (value.isEmpty()) {
        m_customer.reset();
        return;
    }
    std::optional<QString> id;
    // hasId tells a missing id from an empty one, since customerValue() writes both as an empty
    // text.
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
    // Without a provider only m_saving counts; with one, a load started elsewhere also disables
    // this form.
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
    // Both checks run before the result is formed, so the name and email messages appear at the
    // same time.
    m_nameError = validateName(_nameController);
    m_emailError = validateEmail(_emailController);
    emit changed();
    return m_nameError.isEmpty() && m_emailError.isEmpty();
}

Customer AddCustomerScreenState::buildCustomer() const
{
    // A new customer goes out without an id; an edited one keeps its own, so the update refers to
    // the same record.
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

    // Built before the await, so typing while the save runs does not alter what is sent.
    const Customer customer = buildCustomer();
    const bool editing = m_isEditing;
    // The state object this save goes through, held until the save ends even
    // if the registry replaces it meanwhile.
    QPointer<CustomerProvider> provider = m_provider;
    if (!provider) {
        _showSnackBar(QStringLiteral("Operation failed: The customer state is not available."),
                      TransientMessages::Look::Failure);
        co_return false;
    }
    const auto keep = provider->keepAlive();
    QPointer<AddCustomerScreenState> self = this;
    // Set before the await, so isLoading() is true at once and _saveCustomer() drops a second
    // press.
    m_saving = true;
    emit changed();

    std::exception_ptr failure;
    try {
        if (editing)
            co_await provider->updateCustomer(customer);
        else
            co_await provider->addCustomer(customer);
    } catch (...) {
        // Only stored here: whether this object still exists has to be checked before its members
        // are used to report the failure.
        failure = std::current_exception();
    }

    // The user closed the editor meanwhile: nothing more to show.
    if (!self)
        co_return !failure;
    m_saving = false;
    emit changed();

    if (failure) {
        // The message recorded by the provider comes first; the exception's own text is used when
        // there is none.
        const QString recorded = provider ? provider->errorMessageText() : QString();
        _showSnackBar(QStringLiteral("Operation failed: ") + (recorded.isEmpty() ? errorText(failure) : recorded),
                      TransientMessages::Look::Failure);
        co_return false;
    }
    _showSnackBar(editing ? QStringLiteral("Customer updated successfully!")
                          : QStringLiteral("Customer added successfully!"),
                  TransientMessages::Look::Success);
    // Reached only on success. After a failure no closing is requested and the typed texts remain
    // for another try.
    emit closeRequested();
    co_return true;
}

void AddCustomerScreenState::_saveCustomer()
{
    // The guard sits here, so a direct call to saveCustomer() is not held back by a save already
    // running.
    if (isLoading())
        return;
    saveCustomer();
}

} // namespace kelmora
