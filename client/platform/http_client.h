#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QObject>
#include <QString>

#include <optional>

class QNetworkAccessManager;

namespace kelmora::http {

// Tells, for every answer that came back (whatever its status), that the
// server answered: the sale journal sends what waits when the back end is
// reachable again.
class Activity : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void answered(int statusCode);
};
Activity *activity();

// One complete answer of the HTTP client.
struct Response
{
    int statusCode = 0;
    // Reason phrase of the status line; nullopt when the client reports none.
    std::optional<QString> reasonPhrase;
    // The body decoded by the answer's charset rules (see decodeBody).
    QString body;
};

// The app's one network access manager, owned by the application object.
// Redirects are followed only within the same origin, so a bearer token
// never travels to another host; TLS errors are never ignored.
QNetworkAccessManager *sharedManager();

// Sends one request and waits for the complete answer, at most the request
// time-out; no retry. Throws HttpClientError when nothing usable came back
// (refused, reset, unreachable, name resolution, TLS, no complete answer
// within the time-out) and FormatError for a body that does not decode in
// its character set.
//
// Owns everything it uses: callers may go away while it runs.
QCoro::Task<Response> send(QByteArray verb, QNetworkRequest request, QByteArray body = {});

// The longest a request may take from sending to its complete answer; 30 s
// unless set (the app sets it from --request-timeout or
// KELMORA_REQUEST_TIMEOUT). Applies to requests sent after the call.
constexpr int defaultRequestTimeoutMs = 30000;
void setRequestTimeoutMs(int milliseconds);
int requestTimeoutMs();

// Requests sent and not yet finished (diagnostics, and tests that must not
// end with a request in flight).
int requestsInFlight();

// Body text by the answer's Content-Type: the named charset when there is
// one (Latin-1 for one this client does not know), UTF-8 for
// application/json without one, Latin-1 otherwise.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType);

} // namespace kelmora::http
