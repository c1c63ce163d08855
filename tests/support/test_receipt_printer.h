#pragma once

#include "escpos_decoder.h"

#include <QHash>
#include <QObject>
#include <QTcpServer>

namespace kelmora::test {

// A network receipt printer on a free port of 127.0.0.1: it takes every
// connection's bytes and, when the sender closes it, decodes them as one
// job. Set the app's receipt printer to url().
class TestReceiptPrinter : public QObject
{
    Q_OBJECT

public:
    explicit TestReceiptPrinter(QObject *parent = nullptr);

    quint16 port() const { return m_server.serverPort(); }
    // tcp://127.0.0.1:PORT
    QString url() const;
    const QList<EscPosJob> &jobs() const { return m_jobs; }
    const QList<QByteArray> &rawJobs() const { return m_rawJobs; }
    // Waits until `count` jobs have come in; false after `timeoutMs`.
    bool waitForJobs(int count, int timeoutMs = 15000);

    // The URL of a port on 127.0.0.1 where nothing listens: a printer that
    // is switched off.
    static QString switchedOffUrl();

signals:
    void jobReceived();

private:
    void accept();

    QTcpServer m_server;
    QList<EscPosJob> m_jobs;
    QList<QByteArray> m_rawJobs;
};

} // namespace kelmora::test
