/*
 * Collects what each connection sends and turns it into one raw and one decoded job when the
 * sender disconnects, so a sender that keeps its connection open yields no job.
 */
#include "test_receipt_printer.h"

#include <QTcpSocket>
#include <QTest>

#include <memory>

namespace kelmora::test {

TestReceiptPrinter::TestReceiptPrinter(QObject *parent) : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &TestReceiptPrinter::accept);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("The test receipt printer cannot listen: %s", qPrintable(m_server.errorString()));
}

QString TestReceiptPrinter::url() const
{
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port());
}

void TestReceiptPrinter::accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // Shared by both lambdas, so the bytes of parallel connections stay apart.
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [socket, received] { received->append(socket->readAll()); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket, received] {
            received->append(socket->readAll());
            m_rawJobs.append(*received);
            m_jobs.append(decodeEscPos(*received));
            // Deferred because the socket is still emitting its own signal.
            socket->deleteLater();
            emit jobReceived();
        });
    }
}

bool TestReceiptPrinter::waitForJobs(int count, int timeoutMs)
{
    // Counts all jobs since construction: after two earlier jobs, waiting for a new one takes a
    // count of 3.
    return QTest::qWaitFor([&] { return m_jobs.size() >= count; }, timeoutMs);
}

QString TestReceiptPrinter::switchedOffUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), after which serverPort() gives 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("tcp://127.0.0.1:%1").arg(port);
}

} // namespace kelmora::test
