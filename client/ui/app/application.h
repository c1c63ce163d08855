#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QString>

#include <future>
#include <memory>

class QQmlComponent;
class QQmlEngine;

namespace kelmora {

class AuthProvider;

// The toolkit settings every process that shows the app's screens makes
// once its application object exists: names, locale, style, QCoro's QML
// types. (The app frame loads the icon font: loadIconFont().)
void prepareToolkit();

// Registers the embedded Material Icons font, the family Icon draws with;
// false when it is missing from the resources. The system's font list is
// read first: a family registered after it replaces a system font of the
// same name, which may be a compressed WOFF2 file, slow to open. Safe on any
// thread (the font database is).
bool loadIconFont();

// Starts the app: the setting, the UI toolkit, the session, then the app
// frame. Returns the event loop's exit code (2 for a refused API base URL).
int runApplication(int argc, char *argv[]);

// Restores the stored session; finishes normally whatever the outcome (a
// broken record or a failing store leaves the session empty).
QCoro::Task<void> restoreSession(std::shared_ptr<AuthProvider> auth);

// The two phases of the UI, in one window: the waiting screen while the
// stored session is restored, then the registry set up around the session
// and MyApp in its place, with the app's title and theme on the window. The
// waiting screen never comes back, and is not made at all when the session
// is restored before the window could open.
class AppFrame : public QObject
{
    Q_OBJECT

public:
    AppFrame(QQmlEngine *engine, std::shared_ptr<AuthProvider> auth, QString apiBaseUrl,
             QObject *parent = nullptr);
    ~AppFrame() override;

    // Starts compiling the window and MyApp, reading the system's fonts and
    // restoring the session, and returns at once. Once the window is
    // compiled: while the session is still being restored, the window opens
    // with the waiting screen, and MyApp takes its place once it is;
    // otherwise the window opens with MyApp in it as soon as MyApp is
    // compiled. appShown() tells, as it tells a failure.
    void start();

    // The window while it shows the waiting screen; null before it is made
    // and once MyApp is in it.
    QObject *waitingWindow() const { return m_appShown ? nullptr : m_window.get(); }
    // The same window once it holds MyApp, null before.
    QObject *appWindow() const { return m_appShown ? m_window.get() : nullptr; }

signals:
    // MyApp is shown (ok) or could not be made (!ok).
    void appShown(bool ok);

private:
    void advance();
    void fail();
    void showApp();
    void releaseComponents();

    QQmlEngine *m_engine;
    std::shared_ptr<AuthProvider> m_auth;
    QString m_apiBaseUrl;
    // The window and MyApp, compiled while the session is restored; let go
    // once MyApp is shown.
    QPointer<QQmlComponent> m_windowComponent;
    QPointer<QQmlComponent> m_appComponent;
    // The system's fonts and the icon font, and the login screen's logo,
    // read on a thread of their own: the type loader's thread calls into
    // this one while it compiles, so this one stays free. Awaited before
    // the first text is made.
    std::future<void> m_fonts;
    std::unique_ptr<QObject> m_window;
    QPointer<QQuickItem> m_waiting;
    QPointer<QQuickItem> m_content;
    bool m_restored = false;
    bool m_done = false;
    bool m_appShown = false;
};

} // namespace kelmora
