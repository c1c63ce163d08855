#pragma once

#include "auth/login_throttle.h"
#include "http/json_body.h"
#include "storage/database.h"

#include <httplib.h>

#include <functional>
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
};

// The user behind a request's bearer token.
struct Session {
    std::string userId;
    std::string organizationId;
};

class RequestContext {
public:
    RequestContext(const httplib::Request &request, httplib::Response &response, AppContext &app)
        : req(request), res(response), app(app) {}

    const httplib::Request &req;
    httplib::Response &res;
    AppContext &app;
    Session session;

    // One pooled connection for the whole request.
    db::Connection &db();
    // The body as a JSON object (400 otherwise).
    Json body() const { return parseObjectBody(req.body); }
    // The n-th group of the route's pattern.
    std::string pathParam(std::size_t n) const { return req.matches[static_cast<int>(n)].str(); }
    // A query value, or nothing when the query lacks it.
    std::optional<std::string> query(const char *key) const;
    // A request header (name in any case), or nothing when it is absent.
    std::optional<std::string> header(std::string_view name) const;
    // Adds a header to the answer.
    void setHeader(std::string name, std::string value);

    void send(int status, const Json &body);
    void sendData(int status, const Json &data);
    void sendMessage(int status, const std::string &message);
    // An answer sent in pieces as it is made: `next` fills the next piece
    // (empty is allowed) and returns false after the last one. It runs after
    // the handler has returned, so it must own what it reads (this context
    // and its connection are gone by then). A `next` that throws ends the
    // connection without the answer's end, so the client sees it fail.
    void stream(int status, std::string contentType, std::function<bool(std::string &chunk)> next);

private:
    std::optional<db::ConnectionPool::Lease> lease_;
};

enum class Access { Public, Token };

// Registers the routes on the HTTP server, wraps each so that every failure
// becomes a JSON answer, and answers unknown paths with 404 and known paths
// with another method with 405.
class Router {
public:
    using Handler = std::function<void(RequestContext &)>;

    Router(httplib::Server &server, AppContext &app);

    void get(const std::string &pattern, Handler handler, Access access = Access::Token);
    void post(const std::string &pattern, Handler handler, Access access = Access::Token);
    void put(const std::string &pattern, Handler handler, Access access = Access::Token);
    void del(const std::string &pattern, Handler handler, Access access = Access::Token);

private:
    void add(const char *method, const std::string &pattern, Handler handler, Access access);
    httplib::Server::HandlerResponse answerError(const httplib::Request &req, httplib::Response &res) const;
    void authenticate(RequestContext &context) const;

    struct Route {
        std::string method;
        std::regex pattern;
    };

    httplib::Server &server_;
    AppContext &app_;
    std::vector<Route> routes_;
};

// Writes a JSON answer with the right content type.
void writeJson(httplib::Response &res, int status, const Json &body);

} // namespace kelmora::server::http
