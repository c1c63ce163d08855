#pragma once

#include "scripted_http_server.h"

#include <QJSValue>
#include <QObject>
#include <QString>

namespace kelmora::test {

// The scripted HTTP server for QML tests, registered as ScriptedServer in the
// test-only module Kelmora.Test:
//
//   ScriptedServer { id: server }
//   server.reply("GET", "/api/v1/products", 200, {products: []})
//   server.reply("GET", "/api/v1/x", 502, "<html/>",
//                {reason: "Bad Gateway", headers: {"Content-Type": "text/html"},
//                 delayMs: 50, hold: true})
//
// A body given as text is sent as is; any other value is sent as its JSON
// text (key order kept). Options: reason (text), headers (an object or a list
// of [name, value] pairs, in order), delayMs, hold, drop (close the
// connection without answering).
class QmlScriptedServer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString baseUrl READ baseUrl CONSTANT)
    Q_PROPERTY(int requestCount READ requestCount NOTIFY requestCountChanged)
    Q_PROPERTY(int heldCount READ heldCount NOTIFY requestCountChanged)

public:
    explicit QmlScriptedServer(QObject *parent = nullptr);

    QString baseUrl() const { return m_server.baseUrl(); }
    int requestCount() const { return m_server.requestCount(); }
    int heldCount() const { return m_server.heldCount(); }
    ScriptedHttpServer &server() { return m_server; }

    Q_INVOKABLE void reply(const QString &method, const QString &path, int status,
                           const QJSValue &body = QJSValue(), const QJSValue &options = QJSValue());
    Q_INVOKABLE void setDefault(const QString &method, const QString &path, int status,
                                const QJSValue &body = QJSValue(),
                                const QJSValue &options = QJSValue());
    Q_INVOKABLE void replyAny(int status, const QJSValue &body = QJSValue(),
                              const QJSValue &options = QJSValue());
    // Every request so far: [{method, path, query, rawQuery, headers, body}],
    // query and headers as objects in the order received.
    Q_INVOKABLE QJSValue requests();
    Q_INVOKABLE bool waitForRequests(int count, int timeoutMs = 5000);
    Q_INVOKABLE bool release();
    Q_INVOKABLE void releaseAll();
    // Forgets scripts and recorded requests.
    Q_INVOKABLE void clear();

signals:
    void requestCountChanged();

private:
    Response makeResponse(int status, const QJSValue &body, const QJSValue &options);

    ScriptedHttpServer m_server;
};

// Registers the Kelmora.Test module's types (call once, before QML loads).
void registerQmlTestTypes();

} // namespace kelmora::test
