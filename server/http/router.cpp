#include "http/router.h"

#include "auth/tokens.h"
#include "http/http_error.h"
#include "util/log.h"
#include "util/time.h"

namespace kelmora::server::http {
namespace {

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
    case 503: return "Service unavailable";
    default: return status >= 500 ? "Internal server error" : "Request failed";
    }
}

} // namespace

db::Connection &RequestContext::db()
{
    if (!lease_)
        lease_.emplace(app.pool.acquire());
    return **lease_;
}

std::optional<std::string> RequestContext::query(const char *key) const
{
    if (!req.has_param(key))
        return std::nullopt;
    return req.get_param_value(key);
}

std::optional<std::string> RequestContext::header(std::string_view name) const
{
    const std::string key(name);
    if (!req.has_header(key))
        return std::nullopt;
    return req.get_header_value(key);
}

void RequestContext::setHeader(std::string name, std::string value) { res.set_header(name, value); }

void RequestContext::send(int status, const Json &body) { writeJson(res, status, body); }

void RequestContext::sendData(int status, const Json &data)
{
    Json body = Json::object();
    body["data"] = data;
    writeJson(res, status, body);
}

void RequestContext::sendMessage(int status, const std::string &message)
{
    writeJson(res, status, Json{{"message", message}});
}

void RequestContext::stream(int status, std::string contentType, std::function<bool(std::string &chunk)> next)
{
    res.status = status;
    // httplib copies the provider; the shared state keeps one `next`.
    auto source = std::make_shared<std::function<bool(std::string &)>>(std::move(next));
    res.set_chunked_content_provider(std::move(contentType), [source](std::size_t, httplib::DataSink &sink) {
        std::string chunk;
        bool more = false;
        try {
            more = (*source)(chunk);
        } catch (const std::exception &error) {
            logLine(std::string("Failure while streaming an answer: ") + error.what());
            return false;
        } catch (...) {
            logLine("Failure while streaming an answer");
            return false;
        }
        if (!chunk.empty() && !sink.write(chunk.data(), chunk.size()))
            return false;
        if (!more)
            sink.done();
        return true;
    });
}

void writeJson(httplib::Response &res, int status, const Json &body)
{
    res.status = status;
    res.set_content(body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json; charset=utf-8");
}

Router::Router(httplib::Server &server, AppContext &app) : server_(server), app_(app)
{
    server_.set_error_handler(httplib::Server::HandlerWithResponse(
        [this](const httplib::Request &req, httplib::Response &res) { return answerError(req, res); }));
    server_.set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        logLine("Unexpected failure while answering a request");
        writeJson(res, 500, Json{{"message", "Internal server error"}});
    });
}

void Router::get(const std::string &pattern, Handler handler, Access access)
{
    add("GET", pattern, std::move(handler), access);
}
void Router::post(const std::string &pattern, Handler handler, Access access)
{
    add("POST", pattern, std::move(handler), access);
}
void Router::put(const std::string &pattern, Handler handler, Access access)
{
    add("PUT", pattern, std::move(handler), access);
}
void Router::del(const std::string &pattern, Handler handler, Access access)
{
    add("DELETE", pattern, std::move(handler), access);
}

void Router::add(const char *method, const std::string &pattern, Handler handler, Access access)
{
    routes_.push_back({method, std::regex(pattern)});
    auto wrapped = [this, handler = std::move(handler), access](const httplib::Request &req,
                                                                httplib::Response &res) {
        RequestContext context(req, res, app_);
        try {
            if (access == Access::Token)
                authenticate(context);
            handler(context);
        } catch (const HttpError &error) {
            context.sendMessage(error.status(), error.what());
        } catch (const db::Error &error) {
            logLine(std::string("Database failure: ") + error.what());
            context.sendMessage(500, "Internal server error");
        } catch (const std::exception &error) {
            logLine(std::string("Failure while answering a request: ") + error.what());
            context.sendMessage(500, "Internal server error");
        }
    };
    const std::string m = method;
    if (m == "GET")
        server_.Get(pattern, wrapped);
    else if (m == "POST")
        server_.Post(pattern, wrapped);
    else if (m == "PUT")
        server_.Put(pattern, wrapped);
    else
        server_.Delete(pattern, wrapped);
}

void Router::authenticate(RequestContext &context) const
{
    const std::string header = context.req.get_header_value("Authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
        throw HttpError(401, "Authentication required");
    const std::string token = header.substr(prefix.size());
    const auto rows = context.db().query(
        "SELECT s.user_id, s.organization_id FROM sessions s JOIN users u ON u.id = s.user_id "
        "WHERE s.token_hash = $1 AND s.expires_at > $2",
        {tokens::hashToken(token), nowMicros()});
    if (rows.empty())
        throw HttpError(401, "Invalid or expired token");
    context.session.userId = rows[0].text(0);
    context.session.organizationId = rows[0].text(1);
}

httplib::Server::HandlerResponse Router::answerError(const httplib::Request &req, httplib::Response &res) const
{
    if (!res.body.empty())
        return httplib::Server::HandlerResponse::Unhandled;
    if (res.status == 404) {
        std::string allowed;
        for (const auto &route : routes_) {
            if (std::regex_match(req.path, route.pattern) && allowed.find(route.method) == std::string::npos)
                allowed += (allowed.empty() ? "" : ", ") + route.method;
        }
        if (!allowed.empty()) {
            res.status = 405;
            res.set_header("Allow", allowed);
        }
    }
    writeJson(res, res.status, Json{{"message", defaultMessage(res.status)}});
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace kelmora::server::http
