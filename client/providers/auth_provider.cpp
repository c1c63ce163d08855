/*
 * Keeps the login session in memory and a JSON copy of it in the preferences store. login() fills
 * both from the server's answer, loadAuthData() restores the members from the copy at a later
 * start, and logout() empties both. Listeners are notified after the members have changed. The
 * coroutines hold the provider and the store alive across their suspensions, and the variants for
 * the UI turn exceptions into a text or a console line.
 */
#include "providers/auth_provider.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/json.h"
#include "platform/http_client.h"
#include "platform/preferences_store.h"

#include <QNetworkRequest>
#include <QUrl>

namespace kelmora {

namespace {

QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

QVariant toVariant(const std::optional<QString> &text)
{
    // A QVariant holding nullptr reaches QML as null, whereas an empty QVariant would arrive as
    // undefined.
    return text ? QVariant(*text) : QVariant::fromValue(nullptr);
}

// The refusal's message: the answer's "message", else a fixed text.
QString refusalMessage(const Json &answer)
{
    const Json &message = json::valueOf(answer, "message");
    if (message.is_null())
        return QStringLiteral("Authentication failed");
    return json::displayText(message);
}

} // namespace

AuthProvider::AuthProvider(std::shared_ptr<PreferencesStore> store, const QString &apiBaseUrl,
                           QObject *parent)
    : StateObject(parent), m_store(std::move(store)), m_authUrl(apiBaseUrl + QStringLiteral("/auth"))
{
}

// Expiry is judged at each call, and a token counts as expired from the very instant of its expiry
// date. The members stay set and no listener is notified when that moment passes.
std::optional<QString> AuthProvider::token() const
{
    if (!m_expiryDate || !m_token)
        return std::nullopt;
    if (!m_expiryDate->isAfter(DateTime::nowLocal()))
        return std::nullopt;
    return m_token;
}

QVariant AuthProvider::userIdValue() const
{
    return toVariant(m_userId);
}

QVariant AuthProvider::organizationIdValue() const
{
    return toVariant(m_organizationId);
}

void AuthProvider::clearSession()
{
    m_token.reset();
    m_userId.reset();
    m_organizationId.reset();
    m_expiryDate.reset();
    // Notified last, so that listeners find the whole session gone and not half of it.
    notifyListeners();
}

QCoro::Task<bool> AuthProvider::login(QString username, QString password)
{
    // The caller may drop the provider while the request is under way; these two copies keep it
    // and its store alive until the coroutine ends.
    auto self = keepAlive();
    auto store = m_store;
    try {
        QNetworkRequest request{QUrl(m_authUrl + QStringLiteral("/login"))};
        request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        Json credentials = Json::object();
        credentials["username"] = username.toStdString();
        credentials["password"] = password.toStdString();

        const http::Response response =
            co_await http::send("POST", std::move(request), json::dumpUtf8(credentials));
        // Parsed before the status is looked at, because a refusal carries its message in the body
        // too.
        const Json answer = json::parse(response.body);

        if (response.statusCode != 200) {
            clearSession();
            throw AppException(refusalMessage(answer));
        }

        json::requireObject(answer, "login answer");
        m_token = json::optionalString(answer, "token");
        m_userId = json::optionalString(answer, "userId");
        m_organizationId = json::optionalString(answer, "organizationId");
        // The server gives a lifetime in seconds, which is fixed to a local time here: 3600
        // received at 10:00:00 expires at 11:00:00. If the field is missing, the catch below
        // clears the members already set.
        m_expiryDate = DateTime::nowLocal().addSecs(json::requireInteger(answer, "expiresIn"));

        Json record = Json::object();
        record["token"] = json::fromOptional(m_token);
        record["userId"] = json::fromOptional(m_userId);
        record["organizationId"] = json::fromOptional(m_organizationId);
        record["expiryDate"] = m_expiryDate->toIsoString().toStdString();
        // Stored before listeners are notified. If the write fails, the catch clears the session
        // again and the login counts as failed, although the server accepted it.
        co_await store->write(QString::fromLatin1(storageKey), json::dump(record));

        console::print(QStringLiteral("Login successful for Organization: ") + orNull(m_organizationId)
                       + QStringLiteral(", User: ") + orNull(m_userId));
        notifyListeners();
        co_return true;
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Authentication error during login: ") + errorText(e));
        clearSession();
        // Passed on after the clean-up, so that loginForUi() can turn it into the text shown.
        throw;
    }
}

QCoro::Task<void> AuthProvider::logout()
{
    auto self = keepAlive();
    auto store = m_store;
    // Done before the first suspension, so the session is gone from memory at once, even if
    // clearing the store then fails. The clear takes out every key of the store, not just the
    // session's.
    clearSession();
    co_await store->clear();
    console::print(QStringLiteral("User logged out. Local data cleared."));
}

QCoro::Task<bool> AuthProvider::loadAuthData()
{
    auto self = keepAlive();
    auto store = m_store;
    const std::optional<QString> stored = co_await store->read(QString::fromLatin1(storageKey));
    if (!stored)
        co_return false;

    const Json record = json::parse(*stored);
    json::requireObject(record, "userData");
    // The date is checked before the other fields are required, so an expired record gives a plain
    // false. It stays in the store, and the members are left alone.
    const DateTime expiry = DateTime::parseIso(json::requireString(record, "expiryDate"));
    if (expiry.isBefore(DateTime::nowLocal()))
        co_return false;

    // Read into locals first: if a field is missing, the exception leaves the current session
    // untouched instead of half replaced.
    QString token = json::requireString(record, "token");
    QString userId = json::requireString(record, "userId");
    QString organizationId = json::requireString(record, "organizationId");
    m_token = std::move(token);
    m_userId = std::move(userId);
    m_organizationId = std::move(organizationId);
    m_expiryDate = expiry;

    console::print(QStringLiteral("Auth Data loaded from storage. Authenticated: true, User: ")
                   + *m_userId + QStringLiteral(", Org: ") + *m_organizationId);
    notifyListeners();
    co_return true;
}

// An empty text means that the login succeeded; otherwise it is the error to show. login() has by
// then logged the failure and cleared the session.
QCoro::Task<QString> AuthProvider::loginForUi(QString username, QString password)
{
    auto self = keepAlive();
    try {
        co_await login(std::move(username), std::move(password));
        co_return QString();
    } catch (const std::exception &e) {
        co_return errorText(e);
    }
}

QCoro::QmlTask AuthProvider::loginFromUi(const QString &username, const QString &password)
{
    return loginForUi(username, password);
}

// Keeps the exception from being lost, since startLogout() does not await the task.
QCoro::Task<void> AuthProvider::logoutReportingFailure()
{
    auto self = keepAlive();
    try {
        co_await logout();
    } catch (const std::exception &e) {
        console::print(QStringLiteral("Logout could not clear the stored session: ") + errorText(e));
    }
}

void AuthProvider::startLogout()
{
    // Runs on by itself; the session is cleared before this returns.
    auto running = logoutReportingFailure();
    // Destroying a QCoro task does not stop its coroutine, which holds its own reference to the
    // provider through keepAlive().
    Q_UNUSED(running);
}

} // namespace kelmora
