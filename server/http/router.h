#pragma once

#include "auth/login_throttle.h"
#include "auth/session_cache.h"
#include "http/http_message.h"
#include "http/json_body.h"
#include "storage/database.h"

#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

namespace kelmora::server::http {

struct AppContext {
    db::ConnectionPool &pool;
    LoginThrottle &throttle;
    std::int64_t tokenTtlSeconds = 3600;
    std::vector<std::string> trustedProxies;
    // Sessions found lately: most requests' tokens cost no query.
    std::shared_ptr<SessionCache> sessions = std::make_shared<SessionCache>();
};

// The user behind a request's bearer token.
struct Session {
    std::string userId;
    std::string organizationId;
};

class RequestContext;

// A request whose answer is made later, on another thread (a write waiting
// for its group's commit). It keeps the request's context alive until
// `finish` is called.
class PendingAnswer {
public:
    // Makes the answer with `fill` (what it throws becomes the JSON answer,
    // as what a handler throws does) and sends it. Called once.
    void finish(const std::function<void(RequestContext &)> &fill);

private:
    friend class RequestContext;
    explicit PendingAnswer(std::shared_ptr<RequestContext> context) : m_context(std::move(context)) {}
    std::shared_ptr<RequestContext> m_context;
};

class RequestContext : public std::enable_shared_from_this<RequestContext> {
public:
    RequestContext(const HttpRequest &request, HttpResponse &response, std::vector<std::string> pathParams,
                   AppContext &app);

    AppContext &app;
    Session session;

    // One pooled connection, taken at the first call and kept for the rest
    // of the request unless released.
    db::Connection &db();
    // Gives the connection back early (before slow work that needs none).
    void releaseDb();
    // The body as a JSON object (400 otherwise).
    Json body() const { return parseObjectBody(m_req.body); }
    // The n-th group of the route's pattern.
    std::string pathParam(std::size_t n) const;
    // A query value (decoded), or nothing when the query lacks it.
    std::optional<std::string> query(const char *key) const;
    // A whole-number query value from min to max (400 otherwise), or the
    // fallback when the query lacks it.
    std::int64_t queryInteger(const char *key, std::int64_t fallback, std::int64_t min, std::int64_t max) const;
    // A request header (the first of that name), or nothing.
    std::optional<std::string> header(std::string_view name) const { return m_req.header(name); }
    // The client's address (for throttling; never logged with the request):
    // the peer's, or for a peer among the trusted proxies the last address
    // in its X-Forwarded-For header.
    std::string clientAddress() const;

    void setHeader(std::string name, std::string value);
    void send(int status, const Json &body);
    void sendData(int status, const Json &data);
    void sendMessage(int status, const std::string &message);
    // An answer whose JSON text is already written.
    void sendJsonText(int status, std::string body);
    // A chunked answer: `next` fills the next piece and returns false after
    // the last one. It runs on a worker thread and may use db().
    void stream(int status, std::string contentType, std::function<bool(std::string &chunk)> next);
    bool streaming() const { return static_cast<bool>(m_res.next); }

    // Decodes the query once (400 on a bad escape, NUL or invalid UTF-8).
    void parseQuery();

    // Leaves the answer to the returned handle: the handler returns without
    // one, and it is sent when the handle is finished. Gives the pooled
    // connection back. The handler's last step: it touches the context no
    // more, since the handle may be finished on another thread at once.
    PendingAnswer answerLater();

private:
    friend class Router;
    friend class PendingAnswer;

    const HttpRequest &m_req;
    HttpResponse &m_res;
    std::vector<std::string> m_pathParams;
    std::vector<std::pair<std::string, std::string>> m_query;
    std::optional<db::ConnectionPool::Lease> m_lease;
    bool m_answeredLater = false;
    // Sends the answer made (set by the router).
    std::function<void()> m_answered;
};

enum class Access { Public, Token };

// Where a request's handler runs: on the I/O thread (only for answers that
// need no work), on the readers' pool (reads: about as many threads as
// cores, since each keeps a core busy while it runs), on the writers' pool
// (writes: as many threads as cores where a write is handed to a write
// group, many where each write waits for its own commit), or on the
// small pool kept for password hashing, so logins never take every worker.
enum class Lane { Inline, Reading, Writing, Hashing };

// How one request is to be answered.
struct Handling {
    Lane lane = Lane::Inline;
    // Fills the answer, then calls `answered` (once): before it returns, or
    // later on another thread for an answer left to a `PendingAnswer`.
    // Never throws. The context it made is kept in `HttpResponse::keepAlive`
    // when the answer is streamed.
    std::function<void(const HttpRequest &, HttpResponse &, std::function<void()> answered)> run;
};

// Holds the routes, wraps each so that every failure becomes a JSON answer,
// and answers unknown paths with 404 and known paths with another method
// with 405.
class Router {
public:
    using Handler = std::function<void(RequestContext &)>;

    explicit Router(AppContext &app) : m_app(app) {}

    void get(const std::string &pattern, Handler handler, Access access = Access::Token, Lane lane = Lane::Reading);
    void post(const std::string &pattern, Handler handler, Access access = Access::Token, Lane lane = Lane::Writing);
    void put(const std::string &pattern, Handler handler, Access access = Access::Token, Lane lane = Lane::Writing);
    void del(const std::string &pattern, Handler handler, Access access = Access::Token, Lane lane = Lane::Writing);

    // Finds the route (cheap: safe on an I/O thread).
    Handling handle(const HttpRequest &request) const;

private:
    struct Route {
        std::string method;
        // The pattern's text before its first special character: a path
        // that does not start with it needs no regex; when that is the
        // whole pattern (`plain`), the path must equal it.
        std::string literal;
        bool plain = false;
        std::regex pattern;
        Handler handler;
        Access access;
        Lane lane;
    };

    void add(const char *method, const std::string &pattern, Handler handler, Access access, Lane lane);
    void run(const Route &route, std::vector<std::string> params, const HttpRequest &request,
             HttpResponse &response, std::function<void()> answered) const;
    void authenticate(RequestContext &context) const;

    AppContext &m_app;
    std::vector<Route> m_routes;
};

// A JSON answer with the right content type.
void writeJson(HttpResponse &res, int status, const Json &body);
// {"message": ...} with the usual text for a status.
void writeStatusMessage(HttpResponse &res, int status);
std::string defaultMessage(int status);

} // namespace kelmora::server::http
