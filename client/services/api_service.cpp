/*
 * Turns calls for an endpoint into HTTP requests and their answers into JSON or errors. The four
 * verb methods are not coroutines themselves: each builds its URL from the members and hands
 * everything by value to the static send(), whose frame then no longer depends on the object.
 * There _getHeaders prepares the request, http::send is awaited, and the answer goes to
 * _handleResponse, except for a large 2xx body, which is parsed in the background. The session is
 * used twice, for the token before sending and for the logout after a 401.
 */
#include "services/api_service.h"

#include "core/background_json.h"
#include "core/console_log.h"
#include "core/errors.h"
#include "providers/auth_provider.h"

#include <QCoro/QCoroFuture>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace kelmora {

namespace {

// The space is exempted from the first step so that it can become "+" in the second. A literal "+"
// is already "%2B" by then, so the two stay distinct: "a b+c" becomes "a b%2Bc", then "a+b%2Bc".
QString formEncode(const QString &text)
{
    // Unreserved characters stay; percent-encode the rest, then space as "+".
    QByteArray encoded = text.toUtf8().toPercentEncoding(QByteArray(" "));
    encoded.replace(' ', '+');
    return QString::fromLatin1(encoded);
}

// The message of a refused request, by the back end's body (`decoded`,
// null when the body is not JSON).
QString errorMessage(const http::Response &response, const Json *decoded)
{
    const QString fallback = QStringLiteral("HTTP Error %1: %2")
                                 .arg(response.statusCode)
                                 .arg(response.reasonPhrase.value_or(QStringLiteral("null")));
    if (!decoded)
        return fallback;
    // The key's presence decides, not its value.
    for (const char *key : {"message", "error"}) {
        // The first key present ends the search: {"message": null, "error": "x"} gives the
        // fallback, and "error" is not looked at.
        if (decoded->is_object() && decoded->contains(key)) {
            const Json &value = decoded->at(key);
            return value.is_string() ? json::toQString(value) : fallback;
        }
    }
    // JSON with neither key is shown whole. The body is inserted last, so a "%1" inside it is not
    // taken for a placeholder.
    return QStringLiteral("Error: %1 - %2").arg(response.statusCode).arg(response.body);
}

} // namespace

ApiService::ApiService(AuthProvider *auth, QString apiBaseUrl)
    : m_auth(auth), m_apiBaseUrl(std::move(apiBaseUrl))
{
}

QString ApiService::encodeQuery(const QueryParams &queryParams)
{
    QStringList pairs;
    for (const auto &[key, value] : queryParams)
        pairs << formEncode(key) + QLatin1Char('=') + formEncode(value);
    return pairs.join(QLatin1Char('&'));
}

QUrl ApiService::buildUrl(const QString &apiBaseUrl, const QString &endpoint,
                          const QueryParams &queryParams)
{
    QUrl url(apiBaseUrl + QLatin1Char('/') + endpoint);
    // Without parameters, a query written into the endpoint itself is kept. The new query is
    // already encoded, hence the strict mode, which does not try to repair it.
    if (!queryParams.isEmpty())
        url.setQuery(encodeQuery(queryParams), QUrl::StrictMode);
    return url;
}

QNetworkRequest ApiService::_getHeaders(AuthProvider *auth, const QUrl &url, bool withBody)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", withBody ? QByteArray("application/json; charset=utf-8")
                                                  : QByteArray("application/json"));
    if (auth) {
        const std::optional<QString> token = auth->token();
        if (token && !token->isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    }
    return request;
}

std::optional<Json> ApiService::_handleResponse(const http::Response &response, AuthProvider *auth)
{
    const int status = response.statusCode;
    // An empty body is not valid JSON and would make the parse throw, so it is answered before
    // parsing. A FormatError from the parse passes to the caller.
    if (status >= 200 && status <= 299) {
        if (response.body.isEmpty())
            return Json::object();
        return json::parse(response.body);
    }
    if (status == 401) {
        console::print(QStringLiteral("API returned 401 Unauthorized. Logging out user."));
        if (auth)
            auth->startLogout();
        return std::nullopt;
    }
    // Only logs; a 500 goes on to the throw below like other error statuses.
    if (status == 500) {
        console::print(QStringLiteral("API returned 500 Internal Server Error."));
        console::print(QStringLiteral("Response body: ") + console::bounded(response.body));
    }
    // Stays null when the body is not JSON, which makes errorMessage use its fallback. The
    // exception shares this decoded value, so copying the exception does not copy the JSON.
    std::shared_ptr<const Json> decoded;
    try {
        decoded = std::make_shared<const Json>(json::parse(response.body));
    } catch (const FormatError &) {
    }
    throw HttpStatusError(errorMessage(response, decoded.get()), status, response.body, decoded);
}

QCoro::Task<std::optional<Json>> ApiService::send(QByteArray verb, QUrl url, AuthProvider *auth,
                                                  std::optional<Json> body, Headers headers)
{
    // Everything this needs is in the frame: the ApiService may be gone when
    // the answer arrives. The session lives for the run; holding it keeps that
    // true for a test's short-lived one too.
    QPointer<AuthProvider> session(auth);
    const std::shared_ptr<StateObject> holdSession = auth ? auth->keepAlive() : nullptr;

    QNetworkRequest request = _getHeaders(auth, url, body.has_value());
    // Set after the standard headers, so a caller's header of the same name replaces the standard
    // one.
    for (const auto &[name, value] : headers)
        request.setRawHeader(name, value);
    // No body gives an empty payload, whereas a JSON null is a body and is sent as the text
    // "null".
    const QByteArray payload = body ? json::dumpUtf8(*body) : QByteArray();
    const http::Response response = co_await http::send(verb, std::move(request), payload);
    // A large answer (a page of sales) is decoded off the UI thread, so the
    // window keeps drawing meanwhile.
    if (response.statusCode >= 200 && response.statusCode <= 299
        && response.body.size() >= json::kBackgroundParseSize)
        co_return co_await json::parseInBackground(response.body);
    // Small 2xx bodies and all other statuses end here, whatever their size, so a 401 still
    // reaches the logout.
    co_return _handleResponse(response, session.data());
}

QCoro::Task<std::optional<Json>> ApiService::get(QString endpoint, QueryParams queryParams)
{
    return send("GET", buildUrl(m_apiBaseUrl, endpoint, queryParams), m_auth, std::nullopt);
}

QCoro::Task<std::optional<Json>> ApiService::post(QString endpoint, Json data, Headers headers,
                                                  std::optional<QString> dataText)
{
    // Logged before `data` is moved into send(). A given `dataText` spares writing the JSON out a
    // second time.
    console::print(QStringLiteral("ApiService: Sending POST request to ") + m_apiBaseUrl
                   + QLatin1Char('/') + endpoint + QStringLiteral(" with data: ")
                   + (dataText ? *dataText : console::bounded(json::displayText(data))));
    return send("POST", buildUrl(m_apiBaseUrl, endpoint), m_auth, std::move(data), std::move(headers));
}

QCoro::Task<std::optional<Json>> ApiService::put(QString endpoint, Json data, Headers headers)
{
    return send("PUT", buildUrl(m_apiBaseUrl, endpoint), m_auth, std::move(data), std::move(headers));
}

QCoro::Task<std::optional<Json>> ApiService::del(QString endpoint)
{
    return send("DELETE", buildUrl(m_apiBaseUrl, endpoint), m_auth, std::nullopt);
}

} // namespace kelmora
