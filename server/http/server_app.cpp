/*
 * Assembles the server: the constructor registers the routes on the router, fills the
 * configuration from the options and thread counts, and creates the HttpServer last. bind, run and
 * stop just forward to it.
 */
#include "http/server_app.h"

#include "http/routes.h"

#include <algorithm>
#include <thread>

namespace kelmora::server::http {

ServerApp::ServerApp(const ServeOptions &options, db::ConnectionPool &pool, LoginThrottle &throttle)
    : m_app{pool, throttle, options.tokenTtlSeconds, options.trustedProxies}, m_router(m_app)
{
    registerAuthRoutes(m_router);
    registerProductRoutes(m_router);
    registerCustomerRoutes(m_router);
    // Must precede registerSaleRoutes, whose pattern for a single sale would also match
    // transactions/count.
    registerReportRoutes(m_router);
    registerSaleRoutes(m_router);

    registerHealthRoutes(m_router);

    HttpServerConfig config;
    config.host = options.host;
    config.port = options.port;
    config.tlsCert = options.tlsCert;
    config.tlsKey = options.tlsKey;
    // hardware_concurrency() may answer 0 when the count is unknown; the lower bound still gives
    // one thread.
    config.ioThreads = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    // Reads keep a core busy while they run: more of them than cores only
    // take turns. Writes mostly wait for their group's commit.
    config.readerThreads = readerThreads();
    config.writerThreads = kWriterThreads;
    config.hashingThreads = kHashingThreads;
    m_server = std::make_unique<HttpServer>(std::move(config), m_router);
}

ServerApp::~ServerApp() = default;

std::size_t ServerApp::readerThreads()
{
    // 6 cores give 12 threads, 12 cores are cut from 24 to 16, and an unknown count (0) gives 2.
    return std::clamp<std::size_t>(2 * std::thread::hardware_concurrency(), 2, 16);
}

int ServerApp::bind() { return m_server->bind(); }

bool ServerApp::run() { return m_server->run(); }

void ServerApp::stop() { m_server->stop(); }

} // namespace kelmora::server::http
