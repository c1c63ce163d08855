#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>

class QQmlEngine;
class QQuickItem;

namespace kelmora {
class AppFrame;
class AuthProvider;
} // namespace kelmora

// One result line as scripts/bench reads it:
//   KELMORA-BENCH <tab> figure <tab> unit <tab> samples, space-separated
inline void printBenchResult(const char *figure, const char *unit, const QList<double> &samples,
                             int decimals = 2)
{
    QString line;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        if (i)
            line += QLatin1Char(' ');
        line += QString::number(samples[i], 'f', decimals);
    }
    std::printf("KELMORA-BENCH\t%s\t%s\t%s\n", figure, unit, qPrintable(line));
    std::fflush(stdout);
}

// VmRSS of this process in MB, or -1.
inline double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

namespace kelmora::bench {

// A benchmark that cannot go on. Thrown by fail(); runReported() reports it
// once the objects on the way (a started server among them) are gone.
class Failure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void fail(const QString &message);

// Runs `body` (a benchmark's main) and reports a failure on standard error
// as "program: what"; the process's exit code.
int runReported(const char *program, const std::function<int()> &body);

// Runs the event loop until `done` holds; fails after `timeoutMs`.
void spinUntil(const std::function<bool()> &done, const QString &what, int timeoutMs = 300'000);

// Lets the event loop (and a window's frames) run for `ms`.
void settle(int ms);

// The kelmora-server program: KELMORA_SERVER when set, else the one built
// beside the benchmarks.
QString serverProgram();

// kelmora-server on a fresh SQLite database in a temporary folder, with
// one user of the organisation "Bench Shop", listening on 127.0.0.1 on a
// free port; stopped when destroyed. Its per-request log goes to a file in
// that folder, whose end is quoted when it does not start.
class Server
{
public:
    Server(const QString &user, const QString &password);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // "http://127.0.0.1:PORT"
    const QString &baseUrl() const { return m_baseUrl; }
    QString apiBaseUrl() const { return m_baseUrl + QStringLiteral("/api/v1"); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_baseUrl;
};

// The app's own session (an AuthProvider keeping its record in memory),
// logged in as `user` at `apiBaseUrl`, which also becomes the app's base
// URL setting; fails when the back end refuses the login.
std::shared_ptr<AuthProvider> logIn(const QString &apiBaseUrl, const QString &user, const QString &password);

// The app's window as at start-up (AppFrame in `engine`) for the session
// `auth`, once it shows the app; fails when the window cannot be made. The
// frame holds the window: keep it while the window is used.
std::unique_ptr<AppFrame> showApp(QQmlEngine &engine, std::shared_ptr<AuthProvider> auth, const QString &apiBaseUrl);

// Opens and closes the app's screens through its Navigator, as the screens
// themselves do (the app's window must be shown).
class Navigator
{
public:
    explicit Navigator(QQmlEngine &engine);
    ~Navigator();
    Navigator(const Navigator &) = delete;
    Navigator &operator=(const Navigator &) = delete;

    // Pushes the main screen `screen` (a mainScreens name); its item, in the
    // window. Fails when it does not open.
    QQuickItem *push(const char *screen);
    // Back to the screen below, then half a second of frames.
    void pop();

private:
    std::unique_ptr<QObject> m_access;
};

} // namespace kelmora::bench
