#include "http/server_app.h"

#include "http/routes.h"
#include "util/log.h"

#include <chrono>
#include <cstdio>

namespace kelmora::server::http {
namespace {

thread_local std::chrono::steady_clock::time_point requestStart;
thread_local bool requestTimed = false;

std::unique_ptr<httplib::Server> makeServer(const ServeOptions &options)
{
    if (options.tlsCert.empty())
        return std::make_unique<httplib::Server>();
    auto server = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
    if (!server->is_valid())
        throw std::runtime_error("cannot use the TLS certificate or key (" + options.tlsCert + ", " + options.tlsKey
                                 + ")");
    return server;
}

} // namespace

ServerApp::ServerApp(const ServeOptions &options, db::ConnectionPool &pool, LoginThrottle &throttle)
    : options_(options), server_(makeServer(options)), app_{pool, throttle, options.tokenTtlSeconds, options.trustedProxies}
{
    auto &server = *server_;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    server.set_tcp_nodelay(true);
    server.set_payload_max_length(kMaxBodyBytes);
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(5);
    server.set_read_timeout(10);
    server.set_write_timeout(10);
    server.set_pre_routing_handler([](const httplib::Request &, httplib::Response &) {
        requestStart = std::chrono::steady_clock::now();
        requestTimed = true;
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Method, path, status and duration only: never the query, the
    // headers (tokens) or the body (passwords).
    server.set_logger([](const httplib::Request &req, const httplib::Response &res) {
        char duration[32] = "-";
        if (requestTimed) {
            const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - requestStart);
            std::snprintf(duration, sizeof duration, "%.1f ms", elapsed.count());
        }
        requestTimed = false;
        logLine(req.method + " " + req.path + " " + std::to_string(res.status) + " " + duration);
    });

    router_ = std::make_unique<Router>(server, app_);
    registerAuthRoutes(*router_);
    registerProductRoutes(*router_);
    registerCustomerRoutes(*router_);
    registerReportRoutes(*router_);
    registerSaleRoutes(*router_);
    registerHealthRoutes(*router_);
}

ServerApp::~ServerApp() = default;

int ServerApp::bind()
{
    if (options_.port == 0) {
        const int port = server_->bind_to_any_port(options_.host);
        if (port <= 0)
            throw std::runtime_error("cannot listen on " + options_.host);
        return port;
    }
    if (!server_->bind_to_port(options_.host, options_.port))
        throw std::runtime_error("cannot listen on " + options_.host + ":" + std::to_string(options_.port)
                                 + " (in use, or not an address of this machine)");
    return options_.port;
}

bool ServerApp::run() { return server_->listen_after_bind(); }

void ServerApp::stop() { server_->stop(); }

} // namespace kelmora::server::http
