#include "http/server_app.h"

#include "http/routes.h"

#include <algorithm>
#include <thread>

#include <sched.h>

namespace kelmora::server::http {
namespace {

// The cores this process may run on (a container's or `taskset`'s share),
// not every core of the machine.
std::size_t availableCores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
        return static_cast<std::size_t>(CPU_COUNT(&cores));
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace

ServerApp::ServerApp(const ServeOptions &options, db::ConnectionPool &pool, LoginThrottle &throttle)
    : m_app{pool, throttle, options.tokenTtlSeconds, options.trustedProxies}, m_router(m_app)
{
    registerAuthRoutes(m_router);
    registerProductRoutes(m_router);
    registerCustomerRoutes(m_router);
    registerReportRoutes(m_router);
    registerSaleRoutes(m_router);

    registerHealthRoutes(m_router);

    HttpServerConfig config;
    config.host = options.host;
    config.port = options.port;
    config.tlsCert = options.tlsCert;
    config.tlsKey = options.tlsKey;
    config.ioThreads = std::clamp<std::size_t>(availableCores(), 1, 4);
    // Reads keep a core busy while they run: more of them than cores only
    // take turns.
    config.readerThreads = readerThreads();
    config.writerThreads = writerThreads(pool.database());
    config.hashingThreads = kHashingThreads;
    m_server = std::make_unique<HttpServer>(std::move(config), m_router);
}

ServerApp::~ServerApp() = default;

std::size_t ServerApp::readerThreads()
{
    return std::clamp<std::size_t>(2 * availableCores(), 2, 16);
}

std::size_t ServerApp::writerThreads(db::Database &database)
{
    // A grouped write is read and checked on its worker, then handed on:
    // more workers than cores only wake in turn (under a sale load 16 of
    // them took twice the CPU of 2, and about 1.9 more thread switches a
    // sale).
    if (database.writeGroups() != nullptr)
        return std::max<std::size_t>(availableCores(), 2);
    return 16;
}

int ServerApp::bind() { return m_server->bind(); }

bool ServerApp::run() { return m_server->run(); }

void ServerApp::stop() { m_server->stop(); }

} // namespace kelmora::server::http
