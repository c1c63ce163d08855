#include "http/server_app.h"

#include "http/routes.h"

#include <algorithm>
#include <thread>

namespace kelmora::server::http {

ServerApp::ServerApp(const ServeOptions &options, db::ConnectionPool &pool, LoginThrottle &throttle)
    : app_{pool, throttle, options.tokenTtlSeconds, options.trustedProxies}, router_(app_)
{
    registerAuthRoutes(router_);
    registerProductRoutes(router_);
    registerCustomerRoutes(router_);
    registerReportRoutes(router_);
    registerSaleRoutes(router_);

    registerHealthRoutes(router_);

    HttpServerConfig config;
    config.host = options.host;
    config.port = options.port;
    config.tlsCert = options.tlsCert;
    config.tlsKey = options.tlsKey;
    config.ioThreads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    config.workerThreads = kWorkerThreads;
    config.hashingThreads = kHashingThreads;
    server_ = std::make_unique<HttpServer>(std::move(config), router_);
}

ServerApp::~ServerApp() = default;

int ServerApp::bind() { return server_->bind(); }

bool ServerApp::run() { return server_->run(); }

void ServerApp::stop() { server_->stop(); }

} // namespace kelmora::server::http
