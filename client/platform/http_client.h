#pragma once

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QNetworkRequest>
#include <QString>

#include <optional>

class QNetworkAccessManager;

namespace kelmora::http {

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

// Sends one request and waits for the complete answer; no time-out, no
// retry. Throws HttpClientError when nothing usable came back (refused,
// unreachable, name resolution, TLS) and FormatError for a body that does
// not decode in its character set.
//
// Owns everything it uses: callers may go away while it runs.
QCoro::Task<Response> send(QByteArray verb, QNetworkRequest request, QByteArray body = {});

// Requests sent and not yet finished (diagnostics, and tests that must not
// end with a request in flight).
int requestsInFlight();

// Body text by the answer's Content-Type: the named charset when there is
// one (Latin-1 for one this client does not know), UTF-8 for
// application/json without one, Latin-1 otherwise.
QString decodeBody(const QByteArray &bytes, const QByteArray &contentType);

} // namespace kelmora::http
