/*
 * Finds the route for a request, runs its handler and turns the outcome, exceptions included, into
 * the response. Router::handle only chooses: it returns a lane and a function that does the work
 * when called. For a route, that function is Router::run, which builds the context, parses the
 * query, authenticates where needed and calls the handler. The `answered` callback tells that the
 * response is filled; it is called by run, or by PendingAnswer::finish when the handler has left
 * its answer to later. Routes must stay in place while such functions are outstanding, as these
 * refer to them.
 */
#include "http/router.h"

#include "auth/tokens.h"
#include "http/http_error.h"
#include "http/url.h"
#include "util/log.h"
#include "util/text.h"
#include "util/time.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

namespace kelmora::server::http {

std::string defaultMessage(int status)
{
    switch (status) {
    case 400: return "Bad request";
    case 401: return "Unauthorized";
    case 404: return "Not found";
    case 405: return "Method not allowed";
    case 408: return "Request timed out";
    case 413: return "Request body too large (the limit is 1 MiB)";
    case 414: return "Request URI too long";
    case 416: return "Range not satisfiable";
    case 429: return "Too many requests";
    case 431: return "Request header fields too large";
    case 503: return "Service unavailable";
    // Covers the codes without a text of their own: 502 gives "Internal server error", 403 gives
    // "Request failed".
    default: return status >= 500 ? "Internal server error" : "Request failed";
    }
}

bool sameHeaderName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The cast matters: std::tolower is undefined for negative values, which a plain char
        // above 0x7f may be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

std::optional<std::string> HttpRequest::header(std::string_view name) const
{
    // The first header of that name wins, in whatever case it is written.
    for (const auto &[key, value] : headers) {
        if (sameHeaderName(key, name))
            return value;
    }
    return std::nullopt;
}

void HttpResponse::setHeader(std::string name, std::string value)
{
    // An existing header keeps its place and spelling and gets the new value, so a name set
    // through here is not doubled.
    for (auto &[key, old] : headers) {
        if (sameHeaderName(key, name)) {
            old = std::move(value);
            return;
        }
    }
    headers.emplace_back(std::move(name), std::move(value));
}

// Request and response are held by reference, so both must outlive the context, also while an
// answer is pending.
RequestContext::RequestContext(const HttpRequest &request, HttpResponse &response, std::vector<std::string> pathParams,
                               AppContext &app)
    : app(app), m_req(request), m_res(response), m_pathParams(std::move(pathParams))
{
}

db::Connection &RequestContext::db()
{
    // A connection is taken at the first call and kept for later ones, so a handler that never
    // asks for the database does not occupy one.
    if (!m_lease)
        m_lease.emplace(app.pool.acquire());
    return **m_lease;
}

std::string RequestContext::clientAddress() const
{
    // Unless the peer is one of the listed proxies, X-Forwarded-For is ignored, since a client can
    // write anything into it.
    const auto &proxies = app.trustedProxies;
    if (std::find(proxies.begin(), proxies.end(), m_req.remoteAddress) == proxies.end())
        return m_req.remoteAddress;
    // The proxy appends the address it saw: the last entry of its last
    // X-Forwarded-For header is the only one it vouches for.
    const std::string *forwarded = nullptr;
    // Runs to the end on purpose, so that the last such header remains.
    for (const auto &[name, value] : m_req.headers) {
        if (sameHeaderName(name, "X-Forwarded-For"))
            forwarded = &value;
    }
    if (!forwarded)
        return m_req.remoteAddress;
    // From "a, b" this takes "b". A value ending in a comma leaves nothing, and the peer's own
    // address is used.
    const auto comma = forwarded->rfind(',');
    const std::string last = text::trim(comma == std::string::npos ? *forwarded : forwarded->substr(comma + 1));
    return last.empty() ? m_req.remoteAddress : last;
}

void RequestContext::releaseDb() { m_lease.reset(); }

PendingAnswer RequestContext::answerLater()
{
    // The connection goes back to the pool first, so that a waiting answer does not hold one.
    m_lease.reset();
    // Tells run() to leave the response and the callback alone once the handler returns.
    m_answeredLater = true;
    // Shares ownership, which keeps the context alive after run() has returned. This needs a
    // context made by make_shared, as run() does.
    return PendingAnswer(shared_from_this());
}

namespace {

// What a handler threw, as its JSON answer.
void answerFailure(RequestContext &context, const std::exception_ptr &failure)
{
    // Rethrown to sort it by type, the more specific ones first. The text of an HttpError is meant
    // for the client and is sent; the details of other failures go to the log and the client gets
    // a plain 500.
    try {
        std::rethrow_exception(failure);
    } catch (const HttpError &error) {
        context.sendMessage(error.status(), error.what());
    } catch (const db::Error &error) {
        logLine(std::string("Database failure: ") + error.what());
        context.sendMessage(500, "Internal server error");
    } catch (const std::exception &error) {
        logLine(std::string("Failure while answering a request: ") + error.what());
        context.sendMessage(500, "Internal server error");
    } catch (...) {
        logLine("Unexpected failure while answering a request");
        context.sendMessage(500, "Internal server error");
    }
}

} // namespace

void PendingAnswer::finish(const std::function<void(RequestContext &)> &fill)
{
    // Moving the context out makes a second call find nothing and return, so the answer is sent
    // once.
    auto context = std::move(m_context);
    if (!context)
        return;
    try {
        fill(*context);
    } catch (...) {
        // A throwing fill still yields an answer; without this the client would be left waiting.
        answerFailure(*context, std::current_exception());
    }
    // Taken out before the context is let go, as the callback lives inside it. Dropping the
    // context first lets a connection leased by fill return to the pool before the answer goes
    // out.
    auto answered = std::exchange(context->m_answered, nullptr);
    context.reset();
    if (answered)
        answered();
}

std::string RequestContext::pathParam(std::size_t n) const
{
    // Number 0 is the whole path and the groups count from 1. A number beyond the last gives an
    // empty string rather than an error.
    return n < m_pathParams.size() ? m_pathParams[n] : std::string();
}

void RequestContext::parseQuery()
{
    auto pairs = http::parseQuery(m_req.query);
    if (!pairs)
        throw badRequest("The query is not valid UTF-8 text (or holds a NUL character)");
    m_query = std::move(*pairs);
}

std::optional<std::string> RequestContext::query(const char *key) const
{
    // When a key is repeated, the first pair in m_query counts.
    for (const auto &[name, value] : m_query) {
        if (name == key)
            return value;
    }
    return std::nullopt;
}

std::int64_t RequestContext::queryInteger(const char *key, std::int64_t fallback, std::int64_t min,
                                          std::int64_t max) const
{
    const auto value = query(key);
    if (!value)
        return fallback;
    std::int64_t number = 0;
    // from_chars skips no blanks and takes no plus sign. It stops at the first character that does
    // not fit, so "12x" parses as 12 and is refused below because the end was not reached. An
    // empty or overflowing value sets ec.
    const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), number);
    if (ec != std::errc() || ptr != value->data() + value->size() || number < min || number > max)
        throw badRequest(std::string("Query parameter '") + key + "' must be an integer from "
                         + std::to_string(min) + " to " + std::to_string(max));
    return number;
}

void RequestContext::setHeader(std::string name, std::string value) { m_res.setHeader(std::move(name), std::move(value)); }

void RequestContext::send(int status, const Json &body) { writeJson(m_res, status, body); }

void RequestContext::sendData(int status, const Json &data)
{
    Json body = Json::object();
    body["data"] = data;
    writeJson(m_res, status, body);
}

void RequestContext::sendMessage(int status, const std::string &message)
{
    writeJson(m_res, status, Json{{"message", message}});
}

void RequestContext::sendJsonText(int status, std::string body)
{
    m_res.status = status;
    m_res.contentType = "application/json; charset=utf-8";
    m_res.body = std::move(body);
    // Drops a stream set earlier, so the body above is what the response holds.
    m_res.next = nullptr;
}

void RequestContext::stream(int status, std::string contentType, std::function<bool(std::string &chunk)> next)
{
    m_res.status = status;
    m_res.contentType = std::move(contentType);
    // The counterpart of the other senders: here `next` supplies the content, so a body set
    // earlier must go.
    m_res.body.clear();
    m_res.next = std::move(next);
}

void writeJson(HttpResponse &res, int status, const Json &body)
{
    res.status = status;
    res.contentType = "application/json; charset=utf-8";
    // Invalid UTF-8 is replaced instead of making dump throw, which matters as this also writes
    // the answers to failures.
    res.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    res.next = nullptr;
}

void writeStatusMessage(HttpResponse &res, int status) { writeJson(res, status, Json{{"message", defaultMessage(status)}}); }

// Routes added here answer HEAD as well, see handle().
void Router::get(const std::string &pattern, Handler handler, Access access, Lane lane)
{
    add("GET", pattern, std::move(handler), access, lane);
}
void Router::post(const std::string &pattern, Handler handler, Access access, Lane lane)
{
    add("POST", pattern, std::move(handler), access, lane);
}
void Router::put(const std::string &pattern, Handler handler, Access access, Lane lane)
{
    add("PUT", pattern, std::move(handler), access, lane);
}
void Router::del(const std::string &pattern, Handler handler, Access access, Lane lane)
{
    add("DELETE", pattern, std::move(handler), access, lane);
}

void Router::add(const char *method, const std::string &pattern, Handler handler, Access access, Lane lane)
{
    // A quantifier makes the character before it optional; an alternative
    // anywhere leaves no common start.
    const auto special = pattern.find_first_of("\\^$.|?*+()[]{}");
    // The literal is the start that each matching path must share. "/api/v1/products/([^/]+)"
    // gives "/api/v1/products/"; a pattern without special characters is its own literal.
    std::size_t literal = std::min(special, pattern.size());
    // In "/ab?c" the b may be missing, so the literal is cut from "/ab" to "/a"; otherwise "/ac"
    // would be turned away before its regex ran.
    if (special != std::string::npos && literal > 0 && std::string_view("?*{").find(pattern[special]) != std::string_view::npos)
        --literal;
    // "/a|/b" would otherwise have the literal "/a" and never match "/b".
    if (pattern.find('|') != std::string::npos)
        literal = 0;
    // The regex is compiled once, here, so a malformed pattern throws at registration and not
    // during a request. Adding may move the existing entries, so registration has to be finished
    // before requests are handled.
    m_routes.push_back({method, pattern.substr(0, literal), special == std::string::npos, std::regex(pattern),
                        std::move(handler), access, lane});
}

Handling Router::handle(const HttpRequest &request) const
{
    // HEAD is answered as GET without the body (the server drops it).
    const std::string &method = request.method == "HEAD" ? std::string("GET") : request.method;
    // Collects the methods of routes that match the path but not the method. If it is still empty
    // at the end the path is unknown (404), otherwise the method is wrong (405).
    std::string allowed;
    std::smatch match;
    for (const auto &route : m_routes) {
        // Most routes are told apart without running their regex.
        if (route.plain ? request.path != route.literal
                        : request.path.compare(0, route.literal.size(), route.literal) != 0
                              || !std::regex_match(request.path, match, route.pattern))
            continue;
        // The first route added that fits both path and method wins. On another method the search
        // goes on, as the same path may be registered again further down.
        if (route.method == method) {
            std::vector<std::string> params;
            if (route.plain) {
                // Stands in for group 0, so pathParam(0) is the path for plain routes too.
                params.push_back(request.path);
            } else {
                // The groups are copied as strings because the match merely points into
                // request.path, while the function returned below may run later.
                params.reserve(match.size());
                for (const auto &group : match)
                    params.push_back(group.str());
            }
            // To be called once: it moves the parameters out. It holds the route by reference and
            // gets request and response from its caller.
            return {route.lane, [this, &route, params = std::move(params)](
                                    const HttpRequest &req, HttpResponse &res, std::function<void()> answered) mutable {
                        run(route, std::move(params), req, res, std::move(answered));
                    }};
        }
        // Names each method once, for example "GET, PUT, DELETE" when three routes share a path.
        if (allowed.find(route.method) == std::string::npos)
            allowed += (allowed.empty() ? "" : ", ") + route.method;
    }
    if (allowed.empty())
        return {Lane::Inline, [](const HttpRequest &, HttpResponse &res, const std::function<void()> &answered) {
                    writeStatusMessage(res, 404);
                    answered();
                }};
    // The list is captured by value, as the local one is gone when this runs.
    return {Lane::Inline, [allowed](const HttpRequest &, HttpResponse &res, const std::function<void()> &answered) {
                writeStatusMessage(res, 405);
                res.setHeader("Allow", allowed);
                answered();
            }};
}

void Router::run(const Route &route, std::vector<std::string> params, const HttpRequest &request,
                 HttpResponse &response, std::function<void()> answered) const
{
    // Shared, so that a pending answer can keep the context beyond this call.
    auto context = std::make_shared<RequestContext>(request, response, std::move(params), m_app);
    // Set before the handler runs, because a pending answer may finish on another thread before
    // the handler has returned.
    context->m_answered = std::move(answered);
    try {
        // Inside the try, so a malformed query becomes a 400. It comes before authentication and
        // so takes precedence over a 401.
        context->parseQuery();
        if (route.access == Access::Token)
            authenticate(*context);
        route.handler(*context);
    } catch (...) {
        // Once the answer is left to later, the response belongs to the pending answer; writing a
        // failure here could collide with it, so it is just logged.
        if (!context->m_answeredLater)
            answerFailure(*context, std::current_exception());
        else
            logLine("A request failed after leaving its answer to later");
    }
    // A pending answer may be sent already, from another thread: neither
    // the context nor the answer is touched here any more.
    if (context->m_answeredLater)
        return;
    // Moved out first, as the context may be gone or handed to the response by the time it is
    // called.
    auto send = std::exchange(context->m_answered, nullptr);
    // A streamed answer keeps its context (and connection) until written.
    if (context->streaming())
        response.keepAlive = std::move(context);
    // Gives a leased connection back before the answer is sent. For a streamed answer the pointer
    // is already empty and this does nothing.
    context.reset();
    send();
}

void Router::authenticate(RequestContext &context) const
{
    // A missing header becomes an empty string, which the length check below refuses.
    const std::string header = context.header("Authorization").value_or(std::string());
    constexpr std::string_view prefix = "Bearer ";
    // The length must exceed the prefix, so "Bearer " without a token is refused too. The
    // comparison is case-sensitive.
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        throw HttpError(401, "Authentication required");
    // Cache and table are both searched by the hash, so the token itself is not passed to either.
    const std::string tokenHash = tokens::hashToken(std::string_view(header).substr(prefix.size()));
    const auto now = nowMicros();
    auto &sessions = *m_app.sessions;
    // A hit answers without touching the database, so no connection is leased for it.
    if (auto cached = sessions.find(tokenHash, now)) {
        context.session.userId = std::move(cached->userId);
        context.session.organizationId = std::move(cached->organizationId);
        return;
    }
    // The join lets a session count only while its user's row exists. A session expiring exactly
    // now is already refused.
    const auto rows = context.db().query(
        "SELECT s.user_id, s.organization_id, s.expires_at FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = $1 AND s.expires_at > $2",
        {tokenHash, now});
    if (rows.empty())
        throw HttpError(401, "Invalid or expired token");
    context.session.userId = rows[0].text(0);
    context.session.organizationId = rows[0].text(1);
    // Remembered after the row was found, so failed attempts are not cached. The session's own
    // expiry goes along with the entry.
    sessions.remember(tokenHash, {context.session.userId, context.session.organizationId, rows[0].integer(2), now});
}

} // namespace kelmora::server::http
