#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <deque>
#include <map>
#include <memory>
#include <optional>

class QTcpServer;
class QTcpSocket;

namespace kelmora::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One scripted answer.
struct Response
{
    int status = 200;
    // Reason phrase of the status line; unset means the standard phrase, an
    // empty text gives a status line without one ("HTTP/1.1 502 ").
    std::optional<QByteArray> reason;
    // Extra headers in order. Content-Length is always written by the server;
    // Content-Type defaults to application/json when there is a body.
    HeaderList headers;
    QByteArray body;
    // Answer only after this many milliseconds.
    int delayMs = 0;
    // Keep the answer back until release()/releaseAll().
    bool held = false;
    // Drop the connection instead of answering.
    bool closeWithoutAnswer = false;

    static Response json(int status, const QByteArray &body);
    // Any content type, any reason phrase: e.g. an HTML error page of a proxy.
    static Response text(int status, const QByteArray &reason, const QByteArray &contentType,
                         const QByteArray &body);
    static Response dropConnection();

    Response withReason(const QByteArray &phrase) const;
    Response withHeader(const QByteArray &name, const QByteArray &value) const;
    Response delayed(int ms) const;
    Response heldUntilReleased() const;
};

// What the server received.
struct RecordedRequest
{
    QByteArray method;
    // Decoded path without the query, e.g. "/api/v1/products".
    QString path;
    // Form-decoded query pairs in the order sent ("+" reads as a space).
    QList<QPair<QString, QString>> query;
    QString rawQuery;
    HeaderList headers;
    QByteArray body;

    // Case-insensitive header lookup; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    // First value of a query key; empty when absent.
    QString queryValue(const QString &key) const;
    bool hasQueryKey(const QString &key) const;
};

// A real HTTP/1.1 server on 127.0.0.1 (any free port) living in the test's
// thread. Tests queue answers per route (method + path) and read back every
// request received. Keep-alive and "Connection: close" are both honoured;
// request bodies are read by Content-Length. Answers on one connection go out
// in request order, so a held or delayed answer also holds back the later
// answers of its connection (as HTTP/1.1 requires).
//
// Choosing an answer for a request: the route's queue, then the replyAny()
// queue, then the route's default, else 404 with
// {"message":"No scripted answer for METHOD PATH"}.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT

public:
    explicit ScriptedHttpServer(QObject *parent = nullptr);
    ~ScriptedHttpServer() override;

    bool isListening() const;
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    void reply(const QByteArray &method, const QString &path, const Response &response);
    void setDefault(const QByteArray &method, const QString &path, const Response &response);
    void replyAny(const Response &response);
    // Forgets scripts and recorded requests (answers in flight still go out).
    void clearScripts();
    void clear();

    QList<RecordedRequest> requests() const { return m_requests; }
    int requestCount() const { return int(m_requests.size()); }
    QList<RecordedRequest> takeRequests();
    // Spins the event loop until at least n requests have arrived in total.
    bool waitForRequests(int n, int timeoutMs = 5000);

    // Held answers waiting for release, oldest first.
    int heldCount() const;
    // Sends the oldest held answer; false when none is held.
    bool release();
    void releaseAll();

    // Drops every open connection at once.
    void closeAllConnections();

signals:
    void requestReceived(int count);

private:
    struct Pending
    {
        Response response;
        bool ready = false;
        bool closeAfter = false;
        bool isHead = false;
        QPointer<QTcpSocket> socket;
    };
    struct Connection
    {
        QByteArray buffer;
        std::deque<std::shared_ptr<Pending>> pending;
        bool closing = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void onDisconnected(QTcpSocket *socket);
    // Parses one complete request from the buffer; false when more bytes are needed.
    bool takeOneRequest(QTcpSocket *socket, Connection &connection);
    Response chooseResponse(const QByteArray &method, const QString &path);
    void markReady(const std::shared_ptr<Pending> &pending);
    void flush(QTcpSocket *socket);
    void dropSocket(QTcpSocket *socket);
    static QByteArray renderResponse(const Pending &pending);

    using RouteKey = std::pair<QByteArray, QString>;
    QTcpServer *m_server = nullptr;
    std::map<QTcpSocket *, Connection> m_connections;
    std::map<RouteKey, std::deque<Response>> m_queued;
    std::map<RouteKey, Response> m_defaults;
    std::deque<Response> m_any;
    std::deque<std::weak_ptr<Pending>> m_held;
    QList<RecordedRequest> m_requests;
};

// Standard reason phrase of a status code ("Bad Gateway" for 502).
QByteArray standardReasonPhrase(int status);

} // namespace kelmora::test

Q_DECLARE_METATYPE(kelmora::test::Response)
