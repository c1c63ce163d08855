/*
 * Takes the two typed texts through validation and a login to either an error text or the end of
 * this screen. validate() sets both field messages first, then submit() awaits the login of the
 * registry's auth object while the busy flag covers the wait. The setters signal only on a real
 * change, so bindings are not run again for an equal value.
 */
#include "login_screen_state.h"

#include "core/errors.h"
#include "providers/auth_provider.h"
#include "ui/app/registry.h"

#include <QPointer>

#include <optional>

namespace kelmora {

LoginScreenState::LoginScreenState(QObject *parent) : QObject(parent) {}

void LoginScreenState::setUsername(const QString &text)
{
    if (text == m_username)
        return;
    m_username = text;
    emit usernameChanged();
}

void LoginScreenState::setPassword(const QString &text)
{
    if (text == m_password)
        return;
    m_password = text;
    emit passwordChanged();
}

QString LoginScreenState::validateUsername(const QString &value)
{
    return value.isEmpty() ? QStringLiteral("Please enter your username.") : QString();
}

QString LoginScreenState::validatePassword(const QString &value)
{
    // Five characters fail and six pass; nothing is trimmed, so spaces count towards the length.
    return value.size() < minimumPasswordLength
               ? QStringLiteral("Password must be at least 6 characters long.")
               : QString();
}

QString LoginScreenState::loginFailureText(const QString &error)
{
    // "Exception: Wrong password" becomes "Wrong password", while "timeout" has no marker and
    // gives the generic sentence.
    if (!error.contains(QLatin1String("Exception:")))
        return QStringLiteral("An unexpected error occurred. Please try again.");
    QString text = error;
    return text.remove(QLatin1String("Exception: "));
}

QCoro::QmlTask LoginScreenState::_submitLogin()
{
    return submit();
}

bool LoginScreenState::validate()
{
    // Both checks run before the results are combined, so two bad fields show their messages
    // together.
    m_usernameError = validateUsername(m_username);
    m_passwordError = validatePassword(m_password);
    emit validationChanged();
    return m_usernameError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<void> LoginScreenState::submit()
{
    // Busy is tested first, so a submission during a running login leaves the field messages
    // alone.
    if (m_busy || !validate())
        co_return;

    // Read once per submission; held until the login ends.
    std::shared_ptr<AuthProvider> auth = Registry::instance()->get<AuthProvider>();
    if (!auth)
        co_return;

    setBusy(true);
    setErrorText({});

    // Becomes null if this object is destroyed during the await, so it must be checked before a
    // member is used again.
    QPointer<LoginScreenState> self(this);
    std::optional<QString> failure;
    try {
        co_await auth->login(m_username, m_password);
    } catch (...) {
        failure = loginFailureText(kelmora::errorText(std::current_exception()));
    }
    // A successful login removes this screen while the login is awaited.
    if (!self)
        co_return;
    if (failure)
        setErrorText(*failure);
    setBusy(false);
}

void LoginScreenState::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    emit busyChanged();
}

void LoginScreenState::setErrorText(const QString &text)
{
    if (text == m_errorText)
        return;
    m_errorText = text;
    emit errorTextChanged();
}

} // namespace kelmora
