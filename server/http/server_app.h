#pragma once

#include "auth/login_throttle.h"
#include "config/options.h"
#include "http/http_server.h"
#include "http/router.h"
#include "storage/database.h"

#include <memory>

namespace kelmora::server::http {

// The HTTP(S) server with every route, limit and time-out in place.
class ServerApp {
public:
    // Two per core, from 2 to 16.
    static std::size_t readerThreads();
    // One per core (at least 2) where writes are handed to the database's
    // write groups and never wait for a commit; 16 where each write waits
    // for its own.
    static std::size_t writerThreads(db::Database &database);
    static constexpr std::size_t kHashingThreads = 4;

    ServerApp(const ServeOptions &options, db::ConnectionPool &pool, LoginThrottle &throttle);
    ~ServerApp();

    // Binds the listen address; answers the port (the chosen one for port 0).
    int bind();
    // Serves until stop(); requests under way are finished first.
    bool run();
    void stop();

private:
    AppContext m_app;
    Router m_router;
    std::unique_ptr<HttpServer> m_server;
};

} // namespace kelmora::server::http
