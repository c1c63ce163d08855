#pragma once

#include "ui/app/application.h"

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kelmora {
class AuthProvider;
class PreferencesStore;
class WaitingSalesProvider;
}

namespace kelmora::test {

// The app's state for a test: a session on a preferences store and the
// registry set up around it, talking to `apiBaseUrl` (a test server's base
// URL followed by "/api/v1"). Each start replaces the earlier context (fresh
// session, fresh registry).
//
// The store is an in-memory one, or the platform's credential store when
// KELMORA_TEST_KEYCHAIN_SERVICE names a service to keep it under (a test run
// inside a throw-away keyring, see tests/support/with-keyring).
//
// In QML (module Kelmora.Test, singleton TestApp):
//   TestApp.start(server.baseUrl + "/api/v1")
//   TestApp.startLoggedIn(server.baseUrl + "/api/v1", "user-1", "org-1")
// then Registry.productProvider and the rest are the app's real objects.
//   TestApp.restart(server.baseUrl + "/api/v1")
// starts the app again as after closing it: its own start-up (waiting
// screen, then MyApp) with a new session over what the store kept.
class TestAppContext : public QObject
{
    Q_OBJECT
    // MyApp's window of the last restart, once shown; null before.
    Q_PROPERTY(QObject *appWindow READ appWindow NOTIFY appShown)
    Q_PROPERTY(bool usesKeychain READ usesKeychain CONSTANT)

public:
    static TestAppContext *instance();
    ~TestAppContext() override;

    // No stored session.
    Q_INVOKABLE void start(const QString &apiBaseUrl);
    // A stored session (token "test-token", one hour left) restored through
    // loadAuthData(); true when it was.
    Q_INVOKABLE bool startLoggedIn(const QString &apiBaseUrl, const QString &userId,
                                   const QString &organizationId);
    // Ends the running app (its window, registry and session) and starts it
    // again through the app's start-up over the same stored preferences;
    // appShown follows. False when the start-up could not begin.
    Q_INVOKABLE bool restart(const QString &apiBaseUrl);
    // Drops the registry's objects and a restarted app's window.
    Q_INVOKABLE void stop();

    // The store holds a session record.
    Q_INVOKABLE bool hasStoredSession() const;

    // From the next start until stop(), the app keeps its sales in a sale
    // journal (a file in a temporary folder of its own, kept across the
    // starts in between, as a till's), Registry.waitingSales is set, and a
    // new sale's tries after the first wait `retryDelaysMs` (empty: one try).
    Q_INVOKABLE void keepSalesInJournal(const QList<int> &retryDelaysMs);

    // With KELMORA_SCREENSHOT_DIR set (a run under Xvfb with the xcb
    // platform, to look at the screens), lets the window of `item` settle
    // and saves it as NAME.png there; false only when that fails. Does
    // nothing otherwise.
    Q_INVOKABLE bool saveScreenshot(QObject *item, const QString &name) const;

    // Sets the app's receipt printer (58 mm paper); an empty URL sets none.
    // False when the URL is refused. stop() sets none.
    Q_INVOKABLE bool setReceiptPrinter(const QString &url);

    QObject *appWindow() const;
    bool usesKeychain() const;

    std::shared_ptr<AuthProvider> auth() const { return m_auth; }
    std::shared_ptr<PreferencesStore> store() const { return m_store; }

    // The engine a restarted app is made in.
    void setEngine(QQmlEngine *engine) { m_engine = engine; }

signals:
    void appShown(bool ok);

private:
    using QObject::QObject;
    void setUp(const QString &apiBaseUrl);
    // A store as a new run of the app opens it.
    std::shared_ptr<PreferencesStore> openStore() const;
    void endApp();

    std::shared_ptr<PreferencesStore> m_store;
    std::shared_ptr<AuthProvider> m_auth;
    std::unique_ptr<AppFrame> m_frame;
    std::unique_ptr<QTemporaryDir> m_journalDir;
    std::shared_ptr<WaitingSalesProvider> m_waitingSales;
    QList<int> m_defaultRetryDelays;
    QPointer<QQmlEngine> m_engine;
};

// Registers TestApp in Kelmora.Test, and QCoro's QML task type (once).
void registerAppContextTypes();

} // namespace kelmora::test
