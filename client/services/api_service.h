#pragma once

#include "core/errors.h"
#include "core/json.h"
#include "platform/http_client.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

class QNetworkRequest;
class QUrl;

namespace kelmora {

class AuthProvider;

// A status other than 2xx and 401: the AppException with the back end's
// message, carrying the status and the body for callers that look further
// (a sale that waits, a product changed on another till).
class HttpStatusError : public AppException
{
public:
    HttpStatusError(const QString &message, int status, QString body,
                    std::shared_ptr<const Json> decodedBody = nullptr)
        : AppException(message), m_status(status), m_body(std::move(body)), m_decodedBody(std::move(decodedBody))
    {
    }
    int status() const { return m_status; }
    const QString &body() const { return m_body; }
    // The body decoded as JSON (read once, for the message); null when it
    // is not JSON.
    const Json *decodedBody() const { return m_decodedBody.get(); }

private:
    int m_status;
    QString m_body;
    std::shared_ptr<const Json> m_decodedBody;
};

// The one REST client of the app (the login request aside). Builds URLs from
// the apiBaseUrl setting, adds the JSON content type and the session's bearer
// token, and turns every answer into decoded JSON, an empty object for an
// empty 2xx body, std::nullopt after a 401 (a logout has been started), or a
// thrown error: AppException with the back end's message for other statuses,
// HttpClientError when nothing could be sent or received, FormatError for a
// 2xx body that is not JSON.
//
// Lifetime: a coroutine of this class copies what it needs (base URL, the
// session pointer) into its frame before its first suspension and never
// touches `this` after it, so a replaced ApiService may be destroyed while
// its requests are still in flight.
class ApiService
{
public:
    // Query parameters in order; form-encoded (space as "+").
    using QueryParams = QList<std::pair<QString, QString>>;
    // Further request headers (Idempotency-Key, If-Match).
    using Headers = QList<std::pair<QByteArray, QByteArray>>;

    // `auth` lives for the whole run. `apiBaseUrl` ends in /api/v1, no slash.
    ApiService(AuthProvider *auth, QString apiBaseUrl);

    QCoro::Task<std::optional<Json>> get(QString endpoint, QueryParams queryParams = {});
    // `dataText`, when given, is what the log line shows of `data` (its
    // bounded text form), from a caller that has written it already.
    QCoro::Task<std::optional<Json>> post(QString endpoint, Json data, Headers headers = {},
                                          std::optional<QString> dataText = std::nullopt);
    QCoro::Task<std::optional<Json>> put(QString endpoint, Json data, Headers headers = {});
    // `delete` is a C++ keyword.
    QCoro::Task<std::optional<Json>> del(QString endpoint);

    const QString &apiBaseUrl() const { return m_apiBaseUrl; }

    // The full URL of a request: apiBaseUrl + "/" + endpoint, with the
    // form-encoded query replacing any query of the endpoint when the
    // parameters are not empty.
    static QUrl buildUrl(const QString &apiBaseUrl, const QString &endpoint,
                         const QueryParams &queryParams = {});
    // application/x-www-form-urlencoded text: unreserved characters as they
    // are, space as "+", everything else percent-encoded UTF-8.
    static QString encodeQuery(const QueryParams &queryParams);

private:
    // The request with its headers: the JSON content type (with the charset
    // when there is a body) and the bearer token when the session has a
    // non-empty one now.
    static QNetworkRequest _getHeaders(AuthProvider *auth, const QUrl &url, bool withBody);
    // The outcome of one answer (see the class comment).
    static std::optional<Json> _handleResponse(const http::Response &response, AuthProvider *auth);
    static QCoro::Task<std::optional<Json>> send(QByteArray verb, QUrl url, AuthProvider *auth,
                                                 std::optional<Json> body, Headers headers = {});

    AuthProvider *m_auth;
    QString m_apiBaseUrl;
};

} // namespace kelmora
