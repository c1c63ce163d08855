/*
 * Answers HTTP requests on a local port from scripts and records what was asked. Each connection
 * has a byte buffer and a queue of Pending answers: takeOneRequest() cuts a request out of the
 * buffer, picks its answer at once and queues it. An answer becomes ready immediately, after its
 * delay, or through release(), and flush() writes ready answers from the front, so they leave in
 * request order. The queue owns the answers; timers and m_held keep weak pointers, which expire
 * when the connection goes.
 */
#include "scripted_http_server.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>

namespace kelmora::test {

namespace {

bool sameName(const QByteArray &a, const QByteArray &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString formDecode(QByteArray part)
{
    // Plus signs are replaced before percent decoding, so an encoded plus survives: a+b%2Bc
    // becomes "a b+c".
    part.replace('+', ' ');
    return QUrl::fromPercentEncoding(part);
}

bool hasHeaderIn(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return true;
    return false;
}

// The first match wins, and an absent header looks like an empty one; hasHeaderIn() tells them
// apart.
QByteArray headerIn(const HeaderList &headers, const QByteArray &name)
{
    for (const auto &[key, value] : headers)
        if (sameName(key, name))
            return value;
    return {};
}

bool hasToken(const QByteArray &headerValue, const QByteArray &token)
{
    // Compares whole list items, so "keep-alive, Close" contains close but "closed" does not.
    for (const QByteArray &part : headerValue.split(','))
        if (sameName(part.trimmed(), token))
            return true;
    return false;
}

// A request head larger than this is refused: a runaway client, not a test.
constexpr qsizetype maxHeadBytes = 1 << 20;

} // namespace

QByteArray standardReasonPhrase(int status)
{
    // clang-format off
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "Unknown";
    }
    // clang-format on
}

// ---- Response ----

Response Response::json(int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

Response Response::text(int status, const QByteArray &reason, const QByteArray &contentType,
                        const QByteArray &body)
{
    Response r;
    r.status = status;
    r.reason = reason;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), contentType));
    return r;
}

Response Response::dropConnection()
{
    Response r;
    r.closeWithoutAnswer = true;
    return r;
}

Response Response::withReason(const QByteArray &phrase) const
{
    // Changes a copy, as the modifiers below do, so calls can be chained and a shared base
    // response stays as it was.
    Response r = *this;
    r.reason = phrase;
    return r;
}

Response Response::withHeader(const QByteArray &name, const QByteArray &value) const
{
    Response r = *this;
    // Appends without replacing, so using a name twice sends the header twice.
    r.headers.append(qMakePair(name, value));
    return r;
}

Response Response::delayed(int ms) const
{
    Response r = *this;
    r.delayMs = ms;
    return r;
}

Response Response::heldUntilReleased() const
{
    // Can be combined with delayed(): the delay then starts at the release, not at the request.
    Response r = *this;
    r.held = true;
    return r;
}

// ---- RecordedRequest ----

QByteArray RecordedRequest::header(const QByteArray &name) const
{
    return headerIn(headers, name);
}

bool RecordedRequest::hasHeader(const QByteArray &name) const
{
    return hasHeaderIn(headers, name);
}

QString RecordedRequest::queryValue(const QString &key) const
{
    for (const auto &[k, v] : query)
        if (k == key)
            return v;
    return {};
}

bool RecordedRequest::hasQueryKey(const QString &key) const
{
    for (const auto &[k, v] : query)
        if (k == key)
            return true;
    return false;
}

// ---- ScriptedHttpServer ----

ScriptedHttpServer::ScriptedHttpServer(QObject *parent)
    : QObject(parent), m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, &ScriptedHttpServer::onNewConnection);
    // Port 0 gives each server a free port. A failure is just logged, so isListening() is the way
    // to detect it.
    if (!m_server->listen(QHostAddress::LocalHost, 0))
        qWarning("ScriptedHttpServer: cannot listen: %s", qPrintable(m_server->errorString()));
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // Stops accepting first, so no connection arrives while the existing ones are dropped.
    m_server->close();
    closeAllConnections();
}

bool ScriptedHttpServer::isListening() const
{
    return m_server->isListening();
}

quint16 ScriptedHttpServer::port() const
{
    return m_server->serverPort();
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptedHttpServer::reply(const QByteArray &method, const QString &path,
                               const Response &response)
{
    // Queued answers serve one request each, in order. The path is compared decoded and without
    // its query, so reply("get", "/a b") answers GET /a%20b?x=1.
    m_queued[{method.toUpper(), path}].push_back(response);
}

void ScriptedHttpServer::setDefault(const QByteArray &method, const QString &path,
                                    const Response &response)
{
    // Replaces an earlier default for the route and, unlike a queued answer, is not used up.
    m_defaults[{method.toUpper(), path}] = response;
}

void ScriptedHttpServer::replyAny(const Response &response)
{
    m_any.push_back(response);
}

void ScriptedHttpServer::clearScripts()
{
    // Requests that have already arrived keep their answers, which were chosen on arrival.
    m_queued.clear();
    m_defaults.clear();
    m_any.clear();
}

void ScriptedHttpServer::clear()
{
    clearScripts();
    m_requests.clear();
}

QList<RecordedRequest> ScriptedHttpServer::takeRequests()
{
    return std::exchange(m_requests, {});
}

bool ScriptedHttpServer::waitForRequests(int n, int timeoutMs)
{
    // Runs the event loop while waiting, so client and server can work in the test's own thread.
    return QTest::qWaitFor([&] { return requestCount() >= n; }, timeoutMs);
}

int ScriptedHttpServer::heldCount() const
{
    int count = 0;
    for (const auto &weak : m_held) {
        // Entries whose connection has gone no longer lock and are not counted.
        const auto pending = weak.lock();
        if (pending && !pending->ready)
            ++count;
    }
    return count;
}

bool ScriptedHttpServer::release()
{
    while (!m_held.empty()) {
        const auto pending = m_held.front().lock();
        m_held.pop_front();
        if (!pending || pending->ready)
            continue; // its connection went away meanwhile
        pending->response.held = false;
        // The timer holds a weak pointer, so a client that leaves during the delay takes its
        // answer with it.
        if (pending->response.delayMs > 0) {
            std::weak_ptr<Pending> weak = pending;
            QTimer::singleShot(pending->response.delayMs, this, [this, weak] {
                if (auto p = weak.lock())
                    markReady(p);
            });
        } else {
            markReady(pending);
        }
        // True means one answer was let go, not that it was written: an earlier unready answer on
        // the same connection still holds it back.
        return true;
    }
    return false;
}

void ScriptedHttpServer::releaseAll()
{
    // Ends because each successful call removes an entry from m_held.
    while (release()) {
    }
}

void ScriptedHttpServer::closeAllConnections()
{
    // The sockets are collected first, since dropSocket() erases from the map being walked.
    std::vector<QTcpSocket *> sockets;
    for (const auto &[socket, connection] : m_connections)
        sockets.push_back(socket);
    for (QTcpSocket *socket : sockets)
        dropSocket(socket);
    m_held.clear();
}

void ScriptedHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        m_connections.emplace(socket, Connection{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this,
                [this, socket] { onDisconnected(socket); });
    }
}

void ScriptedHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    Connection &connection = it->second;
    // Read even when closing, so that late bytes are drained and discarded.
    const QByteArray bytes = socket->readAll();
    if (connection.closing)
        return; // a "Connection: close" request was the last one
    connection.buffer += bytes;
    int received = 0;
    while (!connection.closing && takeOneRequest(socket, connection))
        ++received;
    // Flushing may erase the connection, so its reference is not used below. The signals come last
    // for the same reason: a handler may drop connections or change the scripts.
    flush(socket);
    for (int i = 0; i < received; ++i)
        emit requestReceived(requestCount());
}

void ScriptedHttpServer::onDisconnected(QTcpSocket *socket)
{
    // The client went away: its pending answers are dropped with it.
    if (m_connections.erase(socket) > 0)
        socket->deleteLater();
}

bool ScriptedHttpServer::takeOneRequest(QTcpSocket *socket, Connection &connection)
{
    QByteArray &buffer = connection.buffer;
    // Tolerate stray blank lines between requests.
    while (buffer.startsWith("\r\n"))
        buffer.remove(0, 2);
    const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
    if (headEnd < 0) {
        // Up to 1,048,576 bytes without a blank line just wait for more. Beyond that a 431 answer
        // is queued and the connection closes after it. Nothing is recorded, and although false is
        // returned, the caller's flush sends the answer.
        if (buffer.size() > maxHeadBytes) {
            auto pending = std::make_shared<Pending>();
            pending->response.status = 431;
            pending->ready = true;
            pending->closeAfter = true;
            pending->socket = socket;
            connection.pending.push_back(pending);
            connection.closing = true;
            buffer.clear();
        }
        return false;
    }

    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    // value() gives an empty string for a missing part, so a malformed request line does not index
    // out of range. Trimming removes the carriage return left by the split.
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    RecordedRequest request;
    request.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    const QByteArray version = requestLine.value(2);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    bool chunked = hasToken(request.header("Transfer-Encoding"), "chunked");
    bool lengthOk = true;
    const qsizetype contentLength = request.hasHeader("Content-Length")
                                            ? request.header("Content-Length").toLongLong(&lengthOk)
                                            : 0;
    // With the blank line at 60 and a length of 10, 74 bytes are needed. The buffer still holds
    // the request, so the next call parses it again from the start. A negative length passes this
    // test and gets the 400 below.
    if (!chunked && lengthOk && buffer.size() < headEnd + 4 + contentLength)
        return false; // the body is still on its way

    auto pending = std::make_shared<Pending>();
    pending->socket = socket;
    pending->isHead = request.method == "HEAD";
    if (chunked || !lengthOk || contentLength < 0) {
        // Not needed by the app; answer clearly instead of misreading the stream.
        pending->response = Response::json(
                chunked ? 501 : 400,
                chunked ? R"({"message":"Chunked request bodies are not supported"})"
                        : R"({"message":"Bad Content-Length"})");
        // Where this body ends is unknown, so the rest of the stream cannot be split into
        // requests: it is discarded and the connection closes after the answer. The request is
        // recorded with its method and headers, but no path or query.
        buffer.clear();
        pending->closeAfter = true;
    } else {
        request.body = buffer.mid(headEnd + 4, contentLength);
        buffer.remove(0, headEnd + 4 + contentLength);

        const qsizetype question = target.indexOf('?');
        const QByteArray rawPath = question < 0 ? target : target.left(question);
        const QByteArray rawQuery = question < 0 ? QByteArray() : target.mid(question + 1);
        request.path = QUrl::fromPercentEncoding(rawPath);
        request.rawQuery = QString::fromLatin1(rawQuery);
        // Split before decoding, so an encoded %26 or %3D stays part of its value. From q=x+y&flag
        // come q with "x y" and flag with an empty value.
        for (const QByteArray &pair : rawQuery.split('&')) {
            if (pair.isEmpty())
                continue;
            const qsizetype eq = pair.indexOf('=');
            if (eq < 0)
                request.query.append({formDecode(pair), QString()});
            else
                request.query.append({formDecode(pair.left(eq)), formDecode(pair.mid(eq + 1))});
        }

        const QByteArray connectionHeader = request.header("Connection");
        // HTTP/1.1 connections stay open unless the client asks to close; HTTP/1.0 ones close
        // unless it asks to keep them.
        pending->closeAfter
                = hasToken(connectionHeader, "close")
                  || (version == "HTTP/1.0" && !hasToken(connectionHeader, "keep-alive"));
        pending->response = chooseResponse(request.method, request.path);
    }
    // Recorded before the answer is ready, so a test can wait for a held request and inspect it.
    m_requests.append(request);

    if (pending->closeAfter)
        connection.closing = true;
    // Queued before the branches below, because m_held and the timer do not keep the answer alive.
    connection.pending.push_back(pending);
    // Holding takes precedence over a delay, which release() applies later.
    if (pending->response.held) {
        m_held.push_back(pending);
    } else if (pending->response.delayMs > 0) {
        std::weak_ptr<Pending> weak = pending;
        QTimer::singleShot(pending->response.delayMs, this, [this, weak] {
            if (auto p = weak.lock())
                markReady(p);
        });
    } else {
        // No flush is needed here, as onReadyRead() flushes after its last request.
        pending->ready = true;
    }
    return true;
}

Response ScriptedHttpServer::chooseResponse(const QByteArray &method, const QString &path)
{
    // A queued answer for the route comes first, then the next replyAny() answer, then the
    // default. A replyAny() answer is therefore used before a default, even on a route that has
    // one.
    const RouteKey key{method.toUpper(), path};
    if (auto it = m_queued.find(key); it != m_queued.end() && !it->second.empty()) {
        Response r = it->second.front();
        it->second.pop_front();
        return r;
    }
    if (!m_any.empty()) {
        Response r = m_any.front();
        m_any.pop_front();
        return r;
    }
    if (auto it = m_defaults.find(key); it != m_defaults.end())
        return it->second;
    // Names the method and path, so a failing test shows which script it lacks.
    const QJsonObject body{
            {QStringLiteral("message"), QStringLiteral("No scripted answer for %1 %2")
                                                .arg(QString::fromLatin1(method), path)}};
    return Response::json(404, QJsonDocument(body).toJson(QJsonDocument::Compact));
}

void ScriptedHttpServer::markReady(const std::shared_ptr<Pending> &pending)
{
    pending->ready = true;
    if (pending->socket)
        flush(pending->socket);
}

void ScriptedHttpServer::flush(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    auto &queue = it->second.pending;
    // Stops at the first answer that is not ready: if request 1 is held and request 2 is ready,
    // neither is written until 1 is released.
    while (!queue.empty() && queue.front()->ready) {
        // A copy of the pointer keeps the answer alive after the pop.
        const std::shared_ptr<Pending> next = queue.front();
        queue.pop_front();
        if (next->response.closeWithoutAnswer) {
            dropSocket(socket);
            // dropSocket() has erased the connection, so queue no longer refers to anything.
            return;
        }
        socket->write(renderResponse(*next));
        if (next->closeAfter) {
            // Pending answers behind it (none should exist) go with the connection.
            queue.clear();
            // Closes after the bytes written above have been sent, where abort() would discard
            // them.
            socket->disconnectFromHost();
            return;
        }
    }
}

void ScriptedHttpServer::dropSocket(QTcpSocket *socket)
{
    if (m_connections.erase(socket) == 0)
        return;
    // Signals are cut before abort(), which would otherwise call onDisconnected(). Deletion is
    // deferred because this can run inside the socket's readyRead.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QByteArray ScriptedHttpServer::renderResponse(const Pending &pending)
{
    const Response &r = pending.response;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + ' '
                     + r.reason.value_or(standardReasonPhrase(r.status)) + "\r\n";
    for (const auto &[name, value] : r.headers)
        out += name + ": " + value + "\r\n";
    // These statuses carry no body in HTTP, so neither a length nor body bytes are generated for
    // them; a client would read such bytes as the start of the next answer.
    const bool bodiless = r.status == 204 || r.status == 304 || (r.status >= 100 && r.status < 200);
    if (!r.body.isEmpty() && !hasHeaderIn(r.headers, "Content-Type"))
        out += "Content-Type: application/json\r\n";
    // A scripted header takes the place of the generated one. A HEAD answer still states the
    // length of the body it leaves out.
    if (!bodiless && !hasHeaderIn(r.headers, "Content-Length"))
        out += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
    if (pending.closeAfter && !hasHeaderIn(r.headers, "Connection"))
        out += "Connection: close\r\n";
    out += "\r\n";
    if (!bodiless && !pending.isHead)
        out += r.body;
    return out;
}

} // namespace kelmora::test
