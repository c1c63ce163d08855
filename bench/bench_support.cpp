#include "bench_support.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QRegularExpression>

namespace kelmora::bench {

namespace {

constexpr int kStartMs = 60'000;

// One turn of the event loop as a running app loop takes it: processEvents()
// alone never deletes what was handed to deleteLater(), so a list view's
// released delegates would pile up for the whole benchmark.
void turnEventLoop()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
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
        return body();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", program, e.what());
        return 1;
    }
}

void spinUntil(const std::function<bool()> &done, const QString &what, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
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
    m_process.setStandardErrorFile(log);
    m_process.start(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                              QStringLiteral("--database"), database});
    static const QRegularExpression listening(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)"));
    QByteArray seen;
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
    m_process.kill();
    m_process.waitForFinished(10'000);
    fail(QStringLiteral("kelmora-server did not start (") + program + QStringLiteral("): ")
         + QString::fromUtf8(said));
}

Server::~Server()
{
    m_process.terminate();
    if (!m_process.waitForFinished(10'000))
        m_process.kill();
    m_process.waitForFinished(10'000);
}

} // namespace kelmora::bench
