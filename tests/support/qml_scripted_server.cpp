/*
 * Adapts ScriptedHttpServer to QML: script calls turn their JavaScript arguments into a Response
 * and pass it on, and recorded requests are turned back into JavaScript objects. Both counts share
 * one change signal, which is emitted when a request arrives and again by the calls that change
 * the counts without one.
 */
#include "qml_scripted_server.h"

#include <QJSEngine>
#include <QJSValueIterator>
#include <QQmlEngine>

namespace kelmora::test {

QmlScriptedServer::QmlScriptedServer(QObject *parent) : QObject(parent)
{
    connect(&m_server, &ScriptedHttpServer::requestReceived, this,
            &QmlScriptedServer::requestCountChanged);
}

Response QmlScriptedServer::makeResponse(int status, const QJSValue &body, const QJSValue &options)
{
    Response r;
    r.status = status;
    // Text is tested first, as JSON.stringify would put quotes around it. An omitted body is
    // undefined and stays empty, while null is sent as the JSON text null.
    if (body.isString()) {
        r.body = body.toString().toUtf8();
    } else if (!body.isUndefined()) {
        // The engine is known just for objects that QML created or was given; without one, a
        // warning is logged and the body stays empty.
        QJSEngine *engine = qjsEngine(this);
        if (!engine) {
            qWarning("ScriptedServer: a non-text body needs a QML engine");
        } else {
            QJSValue stringify = engine->globalObject().property("JSON").property("stringify");
            r.body = stringify.call({body}).toString().toUtf8();
        }
    }

    if (!options.isObject())
        return r;
    // Set just when given, so that the standard phrase for the status is used otherwise.
    if (options.hasProperty("reason"))
        r.reason = options.property("reason").toString().toUtf8();
    const QJSValue headers = options.property("headers");
    // Arrays are objects too, so this test has to come first. The list form can repeat a name:
    // [["Set-Cookie", "a=1"], ["Set-Cookie", "b=2"]] gives two headers, which an object cannot
    // express.
    if (headers.isArray()) {
        const int length = headers.property("length").toInt();
        for (int i = 0; i < length; ++i) {
            const QJSValue pair = headers.property(quint32(i));
            r.headers.append(qMakePair(pair.property(0).toString().toUtf8(),
                                       pair.property(1).toString().toUtf8()));
        }
    } else if (headers.isObject()) {
        QJSValueIterator it(headers);
        while (it.hasNext()) {
            it.next();
            r.headers.append(qMakePair(it.name().toUtf8(), it.value().toString().toUtf8()));
        }
    }
    if (options.hasProperty("delayMs"))
        r.delayMs = options.property("delayMs").toInt();
    // A missing option reads as undefined, which converts to false.
    r.held = options.property("hold").toBool();
    r.closeWithoutAnswer = options.property("drop").toBool();
    return r;
}

void QmlScriptedServer::reply(const QString &method, const QString &path, int status,
                              const QJSValue &body, const QJSValue &options)
{
    m_server.reply(method.toUtf8(), path, makeResponse(status, body, options));
}

void QmlScriptedServer::setDefault(const QString &method, const QString &path, int status,
                                   const QJSValue &body, const QJSValue &options)
{
    m_server.setDefault(method.toUtf8(), path, makeResponse(status, body, options));
}

void QmlScriptedServer::replyAny(int status, const QJSValue &body, const QJSValue &options)
{
    m_server.replyAny(makeResponse(status, body, options));
}

QJSValue QmlScriptedServer::requests()
{
    // Builds a new snapshot at each call, so changes a test makes to it do not reach the server.
    // Without an engine the result is undefined.
    QJSEngine *engine = qjsEngine(this);
    if (!engine)
        return {};
    const QList<RecordedRequest> all = m_server.requests();
    QJSValue list = engine->newArray(quint32(all.size()));
    for (qsizetype i = 0; i < all.size(); ++i) {
        const RecordedRequest &request = all[i];
        QJSValue query = engine->newObject();
        for (const auto &[key, value] : request.query)
            if (!query.hasOwnProperty(key)) // the first value of a repeated key
                query.setProperty(key, value);
        QJSValue headers = engine->newObject();
        // For a header name repeated in the same spelling the last value stays, unlike the query
        // above. Names keep the case in which they were received.
        for (const auto &[name, value] : request.headers)
            headers.setProperty(QString::fromUtf8(name), QString::fromUtf8(value));
        QJSValue item = engine->newObject();
        item.setProperty("method", QString::fromLatin1(request.method));
        item.setProperty("path", request.path);
        item.setProperty("query", query);
        item.setProperty("rawQuery", request.rawQuery);
        item.setProperty("headers", headers);
        item.setProperty("body", QString::fromUtf8(request.body));
        list.setProperty(quint32(i), item);
    }
    return list;
}

bool QmlScriptedServer::waitForRequests(int count, int timeoutMs)
{
    return m_server.waitForRequests(count, timeoutMs);
}

bool QmlScriptedServer::release()
{
    const bool released = m_server.release();
    // A release lowers heldCount with no new request arriving, so bindings would keep the old
    // number without this signal.
    emit requestCountChanged();
    return released;
}

void QmlScriptedServer::releaseAll()
{
    m_server.releaseAll();
    emit requestCountChanged();
}

void QmlScriptedServer::clear()
{
    m_server.clear();
    emit requestCountChanged();
}

void registerQmlTestTypes()
{
    qmlRegisterType<QmlScriptedServer>("Kelmora.Test", 1, 0, "ScriptedServer");
}

} // namespace kelmora::test
