/*
 * Sends HTTP requests through one shared network manager and turns each reply into a status with
 * decoded text, or into an exception. send starts the request, guards the reply, puts a deadline
 * on it and suspends until it finishes; it then checks for a time-out, a lost reply and a missing
 * status, in that order, before decoding. The manager, the activity object, the time-out and the
 * request count are process-wide state without locks, meant for one thread.
 */
#include "platform/http_client.h"

#include "core/errors.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

#include <memory>

namespace kelmora::http {

namespace {

// Releases the reply however the request ends (the manager may already have
// taken it down with itself at shutdown).
int inFlight = 0;
int timeoutMs = defaultRequestTimeoutMs;

// The destructor runs on return, on an exception and when the coroutine is destroyed early, so
// each start is counted down again.
struct ReplyGuard
{
    QPointer<QNetworkReply> reply;
    explicit ReplyGuard(QNetworkReply *started) : reply(started) { ++inFlight; }
    ~ReplyGuard()
    {
        --inFlight;
        // Deferred because the coroutine may be resumed from inside the reply's own signal, where
        // an immediate delete would pull the object from under Qt.
        if (reply)
            reply->deleteLater();
    }
};

QString decodeStrict(QStringDecoder &decoder, const QByteArray &bytes, const QByteArray &charset)
{
    QString text = decoder.decode(bytes);
    // Without this check malformed bytes would silently become replacement characters.
    if (decoder.hasError())
        throw FormatError(QStringLiteral("Invalid %1 text in the answer's body.")
                              .arg(QString::fromLatin1(charset)));
    return text;
}

} // namespace

QNetworkAccessManager *sharedManager()
{
    // The QPointer turns null when the application object deletes the manager, so a later call
    // makes a new one instead of returning a dangling pointer.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
        manager->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
    }
    return manager;
}

void setRequestTimeoutMs(int milliseconds)
{
    // Zero and negative values bring back the default.
    timeoutMs = milliseconds > 0 ? milliseconds : defaultRequestTimeoutMs;
}

int requestTimeoutMs()
{
    return timeoutMs;
}

Activity *activity()
{
    static QPointer<Activity> events;
    if (!events)
        events = new Activity(QCoreApplication::instance());
    return events;
}

int requestsInFlight()
{
    return inFlight;
}

QString decodeBody(const QByteArray &bytes, const QByteArray &contentType)
{
    // `application/json; charset="UTF-8"` gives the type application/json and the charset utf-8.
    // If charset is named twice, the last one counts.
    const QList<QByteArray> parts = contentType.split(';');
    const QByteArray mimeType = parts.value(0).trimmed().toLower();
    std::optional<QByteArray> charset;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray param = parts.at(i).trimmed();
        const qsizetype eq = param.indexOf('=');
        if (eq < 0 || param.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = param.mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        charset = value.toLower();
    }

    if (!charset) {
        if (mimeType == "application/json") {
            QStringDecoder utf8(QStringDecoder::Utf8);
            return decodeStrict(utf8, bytes, "UTF-8");
        }
        return QString::fromLatin1(bytes);
    }
    // Bytes above 127 are read as Latin-1 even under an ASCII label, so these names never cause a
    // FormatError.
    if (*charset == "us-ascii" || *charset == "ascii" || *charset == "iso-8859-1"
        || *charset == "latin1" || *charset == "latin-1" || *charset == "l1")
        return QString::fromLatin1(bytes);
    const auto encoding = QStringConverter::encodingForName(charset->constData());
    if (!encoding)
        return QString::fromLatin1(bytes);
    QStringDecoder decoder(*encoding);
    return decodeStrict(decoder, bytes, *charset);
}

QCoro::Task<Response> send(QByteArray verb, QNetworkRequest request, QByteArray body)
{
    QNetworkAccessManager *manager = sharedManager();
    QNetworkReply *started = nullptr;
    // `body` goes out with POST, PUT and other verbs, but not with GET or DELETE.
    if (verb == "GET")
        started = manager->get(request);
    else if (verb == "DELETE")
        started = manager->deleteResource(request);
    else if (verb == "POST")
        started = manager->post(request, body);
    else if (verb == "PUT")
        started = manager->put(request, body);
    else
        started = manager->sendCustomRequest(request, verb, body);
    ReplyGuard guard(started);

    // Nothing waits for ever: a request without its complete answer in time
    // is aborted and fails like any other transport error. The timer belongs
    // to the reply (the abort may end this coroutine inside its signal).
    const int allowedMs = timeoutMs;
    // Shared with the timer's lambda, as either side may outlive the other. The flag is set before
    // abort(), which can resume this coroutine at once.
    auto timedOut = std::make_shared<bool>(false);
    auto *deadline = new QTimer(started);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, started, [timedOut, started] {
        *timedOut = true;
        started->abort();
    });
    deadline->start(allowedMs);

    co_await started;
    // From here on use the guarded pointer: the reply may be gone, and its child `deadline` with
    // it.
    QNetworkReply *reply = guard.reply;
    if (reply)
        deadline->stop();
    // Checked first, because an aborted reply would otherwise be reported with a less telling
    // error.
    if (*timedOut)
        throw HttpClientError(QStringLiteral("No answer from the server within %1 seconds.")
                                  .arg(QString::number(allowedMs / 1000.0)));
    if (!reply)
        throw HttpClientError(QStringLiteral("The request was aborted."));

    // An answer such as 404 or 500 has a status and is returned, not thrown.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpClientError(reply->errorString());

    Response response;
    response.statusCode = status.toInt();
    const QVariant reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute);
    if (reason.isValid())
        response.reasonPhrase = QString::fromLatin1(reason.toByteArray());
    response.body = decodeBody(reply->readAll(), reply->rawHeader("Content-Type"));
    // Queued: listeners act after this request's caller has had the answer.
    QMetaObject::invokeMethod(
        activity(), [status = response.statusCode] { emit activity()->answered(status); }, Qt::QueuedConnection);
    co_return response;
}

} // namespace kelmora::http
