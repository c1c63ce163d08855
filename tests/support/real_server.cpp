/*
 * Runs the back end as a child process: one run seeds the database and ends, then a second serves
 * it on a port read from its output. A port above 0 marks a server that has reported its address.
 * Failures go through fail(), which keeps the message, clears up and notifies.
 */
#include "real_server.h"

#include <QProcessEnvironment>
#include <QQmlEngine>
#include <QRegularExpression>

namespace kelmora::test {
namespace {

constexpr int startTimeoutMs = 30000;

QString serverProgram() { return qEnvironmentVariable("KELMORA_SERVER_EXE"); }

} // namespace

RealServer::RealServer(QObject *parent) : QObject(parent) {}

RealServer::~RealServer() { stop(); }

QString RealServer::baseUrl() const
{
    return m_port > 0 ? QStringLiteral("http://127.0.0.1:%1").arg(m_port) : QString();
}

bool RealServer::available() const { return !serverProgram().isEmpty(); }

QString RealServer::password() const { return QStringLiteral("shift-test-password"); }

bool RealServer::fail(const QString &message)
{
    // The message outlives stop(), which leaves m_error alone. It is emitted here too because
    // errorText shares this signal, and stop() is silent when no port was set.
    m_error = message;
    stop();
    emit runningChanged();
    return false;
}

bool RealServer::start()
{
    // The old server and its folder go first, so each start works on a new database file.
    stop();
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder: ") + m_dir->errorString());
    return startOn(QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("kelmora.db")));
}

bool RealServer::startOn(const QString &database)
{
    // Ends the old process here rather than through stop(), which would also delete the folder
    // start() has just made for this database.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000))
            m_process->kill();
    }
    m_process.reset();
    m_port = 0;
    m_error.clear();
    const QString program = serverProgram();
    if (program.isEmpty())
        return fail(QStringLiteral("KELMORA_SERVER_EXE is not set"));

    // Seeding must finish before the server opens the same database. The demo password reaches it
    // through the environment, so it matches what password() returns.
    QProcess seed;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KELMORA_DEMO_PASSWORD"), password());
    seed.setProcessEnvironment(environment);
    seed.start(program, {QStringLiteral("seed-demo"), QStringLiteral("--database"), database});
    if (!seed.waitForFinished(startTimeoutMs) || seed.exitStatus() != QProcess::NormalExit || seed.exitCode() != 0)
        return fail(QStringLiteral("seed-demo failed: ") + QString::fromUtf8(seed.readAllStandardError()));

    m_process = std::make_unique<QProcess>();
    // Standard error stays apart, so the address is searched in standard output alone and the
    // error text is left for the failure message.
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    // Port 0 lets the system choose a free port, so parallel runs do not collide.
    m_process->start(program, {QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                               QStringLiteral("--database"), database});
    if (!m_process->waitForStarted(startTimeoutMs))
        return fail(QStringLiteral("kelmora-server did not start: ") + m_process->errorString());
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray seen;
    while (m_process->state() == QProcess::Running && m_process->waitForReadyRead(startTimeoutMs)) {
        seen += m_process->readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            emit runningChanged();
            return true;
        }
    }
    return fail(QStringLiteral("kelmora-server did not listen: ")
                + QString::fromUtf8(m_process->readAllStandardError()));
}

void RealServer::stop()
{
    // Noted before the reset, so stopping an idle object emits nothing.
    const bool wasRunning = m_port > 0;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        if (!m_process->waitForFinished(10000)) {
            m_process->kill();
            m_process->waitForFinished(10000);
        }
    }
    // The process goes before the folder, as the server may hold the database file open until it
    // ends.
    m_process.reset();
    m_dir.reset();
    m_port = 0;
    if (wasRunning)
        emit runningChanged();
}

void registerRealServerType()
{
    qmlRegisterType<RealServer>("Kelmora.Test", 1, 0, "RealServer");
}

} // namespace kelmora::test
