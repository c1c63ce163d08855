#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace kelmora {
class AuthProvider;
class MemoryPreferencesStore;
}

namespace kelmora::test {

// The app's state for a test: a session on an in-memory preferences store
// and the registry set up around it, talking to `apiBaseUrl` (a scripted
// server's base URL followed by "/api/v1"). Each start replaces the earlier
// context (fresh session, fresh registry).
//
// In QML (module Kelmora.Test, singleton TestApp):
//   TestApp.start(server.baseUrl + "/api/v1")
//   TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1")
// then Registry.productProvider and the rest are the app's real objects.
class TestAppContext : public QObject
{
    Q_OBJECT

public:
    static TestAppContext *instance();

    // No stored session.
    Q_INVOKABLE void start(const QString &apiBaseUrl);
    // A stored session (token "test-token", one hour left) restored through
    // loadAuthData(); true when it was.
    Q_INVOKABLE bool startLoggedIn(const QString &apiBaseUrl, const QString &userId,
                                   const QString &organizationId);
    // Drops the registry's objects.
    Q_INVOKABLE void stop();

    std::shared_ptr<AuthProvider> auth() const { return m_auth; }
    std::shared_ptr<MemoryPreferencesStore> store() const { return m_store; }

private:
    using QObject::QObject;
    void setUp(const QString &apiBaseUrl);

    std::shared_ptr<MemoryPreferencesStore> m_store;
    std::shared_ptr<AuthProvider> m_auth;
};

// Registers TestApp in Kelmora.Test, and QCoro's QML task type (once).
void registerAppContextTypes();

} // namespace kelmora::test
