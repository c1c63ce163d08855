/*
 * Relays HTTP requests from local client sockets to a server on the same machine and drops, delays
 * or swallows the answers. A Link pairs each accepted client socket with its own upstream socket.
 * Client bytes gather in the Link until a whole request can be cut out, which then draws a fate;
 * the bytes coming back are treated by the fate stored at that moment. The slots hold the Link by
 * shared_ptr, so it stays valid for late timers after it has left m_links. Teardown goes through
 * close(), which does its work once per Link.
 */
#include "fault_proxy.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kelmora::test {

namespace {

// Length of the first complete request in `bytes`, 0 when more is needed.
qsizetype requestLength(const QByteArray &bytes)
{
    // Both the missing blank line and a body still arriving give 0, so the caller just waits for
    // more bytes. With the blank line at offset 40 and Content-Length 5, the request is 40 + 4 + 5
    // = 49 bytes long; 47 bytes received give 0. Without a Content-Length header, or with one that
    // does not parse, the body counts as empty.
    const qsizetype headerEnd = bytes.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return 0;
    qsizetype bodyLength = 0;
    const QList<QByteArray> lines = bytes.left(headerEnd).split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
            bodyLength = line.mid(colon + 1).trimmed().toLongLong();
    }
    const qsizetype total = headerEnd + 4 + bodyLength;
    return bytes.size() >= total ? total : 0;
}

} // namespace

FaultProxy::FaultProxy(quint16 upstreamPort, quint32 seed, QObject *parent)
    : QObject(parent), m_upstreamPort(upstreamPort), m_random(seed)
{
}

FaultProxy::~FaultProxy()
{
    // The map is moved out before the walk, and closed is set before the aborts: abort() emits
    // disconnected, whose handler calls close(), which would erase entries from the map during the
    // loop.
    const auto links = std::move(m_links);
    m_links.clear();
    for (const auto &[socket, link] : links) {
        (void)socket;
        link->closed = true;
        if (link->client)
            link->client->abort();
        if (link->upstream)
            link->upstream->abort();
    }
}

QString FaultProxy::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

bool FaultProxy::listen()
{
    // Deleting the old listener also deletes accepted sockets that are still its children. The
    // first call binds port 0, so the system picks a free port; later calls reuse the stored
    // number, which keeps baseUrl() valid after a refusing phase.
    delete m_server;
    m_server = new QTcpServer(this);
    connect(m_server, &QTcpServer::newConnection, this, &FaultProxy::onNewConnection);
    if (!m_server->listen(QHostAddress::LocalHost, m_port))
        return false;
    m_port = m_server->serverPort();
    return true;
}

bool FaultProxy::setRefusing(bool refusing)
{
    if (refusing) {
        // As a server going down: open connections go too.
        if (m_server)
            m_server->close();
        // Iterates over a copy, since aborting a client runs close() at once and that erases the
        // entry from m_links.
        const auto links = m_links;
        for (const auto &[socket, link] : links) {
            (void)socket;
            if (link->client)
                link->client->abort();
            close(link);
        }
        return true;
    }
    return listen();
}

FaultProxy::Fate FaultProxy::chooseFate()
{
    // One draw decides between all fates, so the seed fixes their sequence. With a lose rate of
    // 0.2 and a delay rate of 0.5, rolls below 0.2 lose, those below 0.2 + 0.8 * 0.5 = 0.6 delay,
    // and the rest pass.
    const double roll = m_random.generateDouble();
    if (roll < m_loseRate)
        return Fate::Lose;
    if (roll < m_loseRate + (1 - m_loseRate) * m_delayRate)
        return Fate::Delay;
    return Fate::Pass;
}

void FaultProxy::onNewConnection()
{
    while (QTcpSocket *client = m_server->nextPendingConnection()) {
        auto link = std::make_shared<Link>();
        link->client = client;
        link->upstream = new QTcpSocket(this);
        m_links[client] = link;
        connect(client, &QTcpSocket::readyRead, this, [this, link] { onClientData(link); });
        connect(client, &QTcpSocket::disconnected, this, [this, link] { close(link); });
        // Requests framed before the upstream connection stood were collected in toUpstream; they
        // go out here in one write, in their order of arrival.
        connect(link->upstream, &QTcpSocket::connected, this, [link] {
            if (!link->toUpstream.isEmpty() && link->upstream) {
                link->upstream->write(link->toUpstream);
                link->toUpstream.clear();
            }
        });
        connect(link->upstream, &QTcpSocket::readyRead, this, [this, link] { onUpstreamData(link); });
        connect(link->upstream, &QTcpSocket::disconnected, this, [this, link] {
            // Whatever is still delayed goes out first.
            const int wait = link->fate == Fate::Delay ? m_delayMs + 1 : 0;
            // With a delay of 50 ms the answer is due at 50 and this close at 51; closing at once
            // would mark the Link closed and the delayed write would be skipped.
            QTimer::singleShot(wait, this, [this, link] {
                if (link->client)
                    link->client->disconnectFromHost();
                close(link);
            });
        });
        // A remote close is left to the disconnected handler, which waits for delayed bytes. Other
        // errors, such as a refused connection, end the client's connection right away.
        connect(link->upstream, &QTcpSocket::errorOccurred, this, [this, link](QAbstractSocket::SocketError error) {
            if (error != QAbstractSocket::RemoteHostClosedError)
                close(link);
        });
        link->upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
    }
}

void FaultProxy::onClientData(const std::shared_ptr<Link> &link)
{
    if (!link->client || link->closed)
        return;
    link->pending += link->client->readAll();
    while (const qsizetype length = requestLength(link->pending)) {
        const QByteArray request = link->pending.left(length);
        link->pending.remove(0, length);
        // Hanging sticks to the connection: once a request on it was swallowed, later ones are
        // too, even after hanging is switched off. Otherwise the client would take a later answer
        // for the missing one.
        if (m_hanging || link->hung) {
            link->hung = true;
            continue;
        }
        link->fate = chooseFate();
        ++m_forwarded;
        if (link->upstream && link->upstream->state() == QAbstractSocket::ConnectedState)
            link->upstream->write(request);
        else
            link->toUpstream += request;
    }
}

void FaultProxy::onUpstreamData(const std::shared_ptr<Link> &link)
{
    if (!link->upstream || link->closed)
        return;
    const QByteArray bytes = link->upstream->readAll();
    switch (link->fate) {
    case Fate::Lose:
        // The server has handled the request and is answering: the answer
        // never reaches the client.
        ++m_lost;
        link->fate = Fate::Pass;
        if (link->client)
            link->client->abort();
        close(link);
        return;
    case Fate::Delay:
        ++m_delayed;
        QTimer::singleShot(m_delayMs, this, [link, bytes] {
            if (link->client && !link->closed)
                link->client->write(bytes);
        });
        return;
    case Fate::Pass:
        if (link->client)
            link->client->write(bytes);
        return;
    }
}

void FaultProxy::close(const std::shared_ptr<Link> &link)
{
    if (link->closed)
        return;
    // Set before the sockets are touched, as abort() can re-enter this method through
    // disconnected. The sockets go by deleteLater() because this often runs inside one of their
    // own signals.
    link->closed = true;
    if (link->upstream) {
        link->upstream->abort();
        link->upstream->deleteLater();
    }
    if (link->client) {
        m_links.erase(link->client.data());
        if (link->client->state() != QAbstractSocket::UnconnectedState)
            link->client->disconnectFromHost();
        link->client->deleteLater();
    }
}

} // namespace kelmora::test
