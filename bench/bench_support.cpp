/*
 * Gives the benchmarks a running back end, a logged-in session and the app's window, and lets
 * plain sequential code wait for asynchronous work. A benchmark makes a Server, passes its API
 * address to logIn, hands the session to showApp and then moves between screens with a Navigator
 * on the same engine. Waits on a condition or for a fixed time turn the event loop in short steps,
 * while logIn waits on its coroutine. Failures found here are thrown as exceptions, so they unwind
 * through the caller's objects up to runReported, which turns them into a message and exit code 1.
 */
#include "bench_support.h"

#include "core/app_settings.h"
#include "core/state_object.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"
#include "ui/app/application.h"
#include "ui/screens/home/main_screens.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>

#include <optional>

namespace kelmora::bench {

namespace {

// Limits the whole add-user run, and separately each wait for more output from the starting
// server.
constexpr int kStartMs = 60'000;

// One turn of the event loop as a running app loop takes it: processEvents()
// alone never deletes what was handed to deleteLater(), so a list view's
// released delegates would pile up for the whole benchmark.
void turnEventLoop()
{
    // The 20 ms limit brings control back to the callers often enough to test their condition or
    // deadline.
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    // A null receiver means every object of this thread that has a deferred deletion posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

void fail(const QString &message)
{
    throw Failure(message.toStdString());
}

int runReported(const char *program, const std::function<int()> &body)
{
    try {
        // Catching std::exception covers Failure and also other standard exceptions thrown in a
        // benchmark's body, which are reported the same way.
        return body();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

void spinUntil(const std::function<bool()> &done, const QString &what, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds returns without an
    // event loop turn, and one that comes true in the last turn still counts.
    while (!done()) {
        if (deadline.hasExpired())
            fail(QStringLiteral("timed out waiting for ") + what);
        turnEventLoop();
    }
}

void settle(int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        turnEventLoop();
}

QString serverProgram()
{
    // The environment variable wins over the path compiled in. With neither, the call fails by
    // throwing.
    const QString named = qEnvironmentVariable("KELMORA_SERVER");
    if (!named.isEmpty())
        return named;
#ifdef KELMORA_SERVER_PATH
    return QStringLiteral(KELMORA_SERVER_PATH);
#else
    fail(QStringLiteral("set KELMORA_SERVER to a kelmora-server program"));
#endif
}

Server::Server(const QString &user, const QString &password)
{
    if (!m_dir.isValid())
        fail(QStringLiteral("no temporary folder"));
    const QString program = serverProgram();
    const QString database = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("bench.db"));
    // The user is added by a separate run of the program that must end before the server starts,
    // so the server opens a database that already holds the account.
    QProcess addUser;
    addUser.start(program, {QStringLiteral("add-user"), QStringLiteral("--database"), database,
                            QStringLiteral("--organization"), QStringLiteral("Bench Shop"),
                            QStringLiteral("--username"), user});
    // The password goes on standard input, never on the command line.
    addUser.write((password + QLatin1Char('\n')).toUtf8());
    addUser.closeWriteChannel();
    if (!addUser.waitForFinished(kStartMs) || addUser.exitCode() != 0)
        fail(program + QStringLiteral(" add-user failed: ") + addUser.errorString() + QLatin1Char(' ')
             + QString::fromUtf8(addUser.readAllStandardError()));

    const QString log = m_dir.filePath(QStringLiteral("server.log"));
    // In a file, the log needs no reader while the benchmark is busy, and its end can be quoted if
    // the start fails.
    m_process.setStandardErrorFile(log);
    // Port 0 lets the system choose a free port, so the real one has to be read from the server's
    // output below.
    m_process.start(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--database"), database});
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray seen;
    // Ends without a match when the server exits or stays silent for a minute; the code after the
    // loop then reports the failure.
    while (m_process.waitForReadyRead(kStartMs)) {
        seen += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            m_baseUrl = match.captured(1);
            return;
        }
    }
    QFile errors(log);
    const QByteArray said = errors.open(QIODevice::ReadOnly) ? errors.readAll().right(2000) : QByteArray();
    // The destructor does not run for an object whose constructor throws, so the process is
    // stopped here.
    m_process.kill();
    m_process.waitForFinished(10'000);
    fail(QStringLiteral("kelmora-server did not start (") + program + QStringLiteral("): ")
         + QString::fromUtf8(said));
}

Server::~Server()
{
    // Asks the server to end, and kills it if it has not done so in ten seconds. The last wait
    // collects a killed process and returns at once for one already gone. The temporary folder is
    // a member declared before the process, so it is removed after this.
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished(10'000);
}

std::shared_ptr<AuthProvider> logIn(const QString &apiBaseUrl, const QString &user, const QString &password)
{
    AppSettings::setApiBaseUrl(apiBaseUrl);
    auto auth = StateObject::create<AuthProvider>(std::make_shared<MemoryPreferencesStore>(), apiBaseUrl);
    auto login = auth->login(user, password);
    // Runs the event loop until the login coroutine ends and yields its result; false means the
    // login did not succeed.
    if (!QCoro::waitFor(login))
        fail(QStringLiteral("the login of %1 was refused").arg(user));
    return auth;
}

std::unique_ptr<AppFrame> showApp(QQmlEngine &engine, std::shared_ptr<AuthProvider> auth, const QString &apiBaseUrl)
{
    engine.addImportPath(QStringLiteral("qrc:/"));
    auto frame = std::make_unique<AppFrame>(&engine, std::move(auth), apiBaseUrl);
    // Empty until the frame reports, which keeps "no answer yet" apart from "answered no".
    std::optional<bool> shown;
    // Connected before start(), so a signal sent during that call is not missed.
    const auto told =
        QObject::connect(frame.get(), &AppFrame::appShown, frame.get(), [&shown](bool ok) { shown = ok; });
    frame->start();
    spinUntil([&] { return shown.has_value(); }, QStringLiteral("the app window"));
    // The handler writes to a local variable, while the frame lives on after this function. A
    // later signal would write to a variable that is gone.
    QObject::disconnect(told);
    if (!*shown)
        fail(QStringLiteral("the app window could not be made"));
    return frame;
}

Navigator::Navigator(QQmlEngine &engine)
{
    // A small QML object forwards to the Navigator of the Kelmora module, which gives C++ two
    // functions to call by name. The import is resolved through the engine's import paths, to
    // which showApp adds the resource root.
    QQmlComponent access(&engine);
    access.setData("import QtQuick\nimport Kelmora\n"
                   "QtObject {\n"
                   "    function push(url) { return Navigator.push(url) }\n"
                   "    function pop() { Navigator.pop() }\n"
                   "}\n",
                   QUrl());
    m_access.reset(access.create());
    if (!m_access)
        fail(access.errorString());
}

Navigator::~Navigator() = default;

QQuickItem *Navigator::push(const char *screen)
{
    // QML functions take and return QVariant when called from C++. If the call fails, this stays
    // invalid and the item below is null.
    QVariant pushed;
    QMetaObject::invokeMethod(m_access.get(), "push", Q_RETURN_ARG(QVariant, pushed),
                              Q_ARG(QVariant, mainScreens::urlOf(screen)));
    auto *item = pushed.value<QQuickItem *>();
    // An item without a window is not part of the shown scene, so it counts as not opened.
    if (!item || !item->window())
        fail(QStringLiteral("could not open ") + QString::fromLatin1(screen));
    return item;
}

void Navigator::pop()
{
    QMetaObject::invokeMethod(m_access.get(), "pop");
    settle(500);
}

} // namespace kelmora::bench
