#pragma once

#include "core/date_time.h"
#include "core/state_object.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kelmora {

class PreferencesStore;

// The session of the logged-in user: logs in against the back end's auth
// endpoint, keeps the bearer token with its expiry and the user's and
// organisation's ids, persists them under "userData" in the preferences
// store, restores them at start-up and forgets them at logout. Every change
// of the session notifies. One per run, made at start-up, never replaced.
class AuthProvider : public StateObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made at start-up")
    Q_PROPERTY(bool isAuth READ isAuth NOTIFY changed)
    // null when unset
    Q_PROPERTY(QVariant userId READ userIdValue NOTIFY changed)
    Q_PROPERTY(QVariant organizationId READ organizationIdValue NOTIFY changed)

public:
    static constexpr const char *storageKey = "userData";

    // True on success; every failure throws (a refusal as AppException with
    // the back end's message or "Authentication failed").
    QCoro::Task<bool> login(QString username, QString password);
    // Clears the session at once (notifying before anything is awaited),
    // then empties the store.
    QCoro::Task<void> logout();
    // True when a stored, unexpired session was restored; false when there
    // was none; throws for a broken record or a failing store.
    QCoro::Task<bool> loadAuthData();

    // The token while it is set and its expiry lies strictly ahead.
    std::optional<QString> token() const;
    bool isAuth() const { return token().has_value(); }
    const std::optional<QString> &userId() const { return m_userId; }
    const std::optional<QString> &organizationId() const { return m_organizationId; }
    const std::optional<DateTime> &expiryDate() const { return m_expiryDate; }
    const QString &authUrl() const { return m_authUrl; }

    // For screens: logs in and resolves to "" on success or to the error's
    // text form ("Exception: ..." and the like) on failure.
    Q_INVOKABLE QCoro::QmlTask loginFromUi(const QString &username, const QString &password);
    // Starts logout() without waiting for it (screens, and a 401 answer). A
    // store that fails to clear is reported on the console.
    Q_INVOKABLE void startLogout();

    QVariant userIdValue() const;
    QVariant organizationIdValue() const;

private:
    // Made only through StateObject::create, so that keepAlive() always holds it.
    friend class StateObject;
    // `apiBaseUrl` ends in /api/v1; the auth URL is that followed by "/auth".
    AuthProvider(std::shared_ptr<PreferencesStore> store, const QString &apiBaseUrl,
                 QObject *parent = nullptr);

    void clearSession();
    QCoro::Task<QString> loginForUi(QString username, QString password);
    QCoro::Task<void> logoutReportingFailure();

    std::shared_ptr<PreferencesStore> m_store;
    std::optional<QString> m_token;
    std::optional<QString> m_userId;
    std::optional<QString> m_organizationId;
    std::optional<DateTime> m_expiryDate;
    QString m_authUrl;
};

} // namespace kelmora
