#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace kelmora::test {

// The real back end for a test: kelmora-server (the program named by the
// KELMORA_SERVER_EXE environment variable) on 127.0.0.1 with a free port and
// a SQLite database in a temporary folder, seeded with the demo shop whose
// login is "demo" / `password`.
//
// In QML (module Kelmora.Test):
//   RealServer { id: backEnd }
//   verify(backEnd.start(), backEnd.errorText)
//   TestApp.start(backEnd.baseUrl + "/api/v1")
class RealServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl NOTIFY runningChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString password READ password CONSTANT)
    Q_PROPERTY(QString errorText READ errorText NOTIFY runningChanged)
    // False in a build without the back end.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    explicit RealServer(QObject *parent = nullptr);
    ~RealServer() override;

    QString baseUrl() const;
    bool running() const { return m_port > 0 && m_process && m_process->state() == QProcess::Running; }
    QString password() const;
    QString errorText() const { return m_error; }
    bool available() const;

    // Seeds a fresh database and starts serving it; false (with errorText)
    // when either step fails.
    Q_INVOKABLE bool start();
    // The same on the database at `databaseUrl` (sqlite:FILE or
    // postgresql://...), which the caller provides empty and drops.
    bool startOn(const QString &databaseUrl);
    // Ends the server (SIGTERM, then kill) and drops its database.
    Q_INVOKABLE void stop();

signals:
    void runningChanged();

private:
    bool fail(const QString &message);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
    QString m_error;
};

// Registers RealServer in Kelmora.Test.
void registerRealServerType();

} // namespace kelmora::test
