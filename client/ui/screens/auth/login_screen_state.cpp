#include "login_screen_state.h"

#include "core/after_wait.h"
#include "core/errors.h"
#include "providers/auth_provider.h"

#include <optional>

namespace kelmora {

namespace {

// Logs in through `auth` (held until the login ends); what the user is told
// when it fails, none when it succeeded.
QCoro::Task<std::optional<QString>> loginFailure(AuthProvider *auth, QString username, QString password)
{
    const auto keep = auth->keepAlive();
    try {
        co_await auth->login(std::move(username), std::move(password));
    } catch (...) {
        co_return LoginScreenState::loginFailureText(errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

} // namespace

LoginScreenState::LoginScreenState(QObject *parent) : QObject(parent) {}

void LoginScreenState::setAuthProvider(AuthProvider *auth)
{
    if (m_auth == auth)
        return;
    m_auth = auth;
    emit authProviderChanged();
}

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
    return value.size() < minimumPasswordLength
               ? QStringLiteral("Password must be at least 6 characters long.")
               : QString();
}

QString LoginScreenState::loginFailureText(const QString &error)
{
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
    m_usernameError = validateUsername(m_username);
    m_passwordError = validatePassword(m_password);
    emit validationChanged();
    return m_usernameError.isEmpty() && m_passwordError.isEmpty();
}

QCoro::Task<void> LoginScreenState::submit()
{
    if (m_busy || !validate())
        co_return;

    if (!m_auth)
        co_return;

    setBusy(true);
    setErrorText({});

    // A successful login removes this screen while the login is awaited.
    auto login = afterWait(this, loginFailure(m_auth.data(), m_username, m_password),
                           [this](const std::optional<QString> &failure) {
                               if (failure)
                                   setErrorText(*failure);
                               setBusy(false);
                           });
    co_await std::move(login);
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
