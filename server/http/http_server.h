#pragma once

#include "http/router.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

namespace kelmora::server::http {

// The limits every connection is held to; each refusal is a JSON answer
// after which the connection is closed.
struct HttpLimits {
    std::size_t maxHeaderBytes = 16 * 1024;       // request line and headers: 414 / 431
    std::size_t maxRequestLineBytes = 8 * 1024;    // 414
    std::size_t maxHeaderCount = 100;              // 431
    std::size_t maxBodyBytes = 1024 * 1024;        // any framing: 413
    std::chrono::milliseconds headerDeadline{10'000}; // whole header block from its first byte: 408
    std::chrono::milliseconds bodyDeadline{30'000};   // whole body: 408
    std::chrono::milliseconds idleTimeout{5'000};     // keep-alive wait for the next request: closed
    std::chrono::milliseconds writeTimeout{30'000};   // writing one answer: closed
    std::chrono::milliseconds tlsHandshakeTimeout{10'000};
    std::chrono::milliseconds stopDeadline{4'500};    // after stop(), requests under way get this long
    int listenBacklog = 1024;
    std::size_t maxConnections = 10'000;           // more are closed at once
};

struct HttpServerConfig {
    std::string host;
    int port = 0;
    std::string tlsCert; // PEM files; both empty for plain HTTP
    std::string tlsKey;
    std::size_t ioThreads = 2;
    std::size_t readerThreads = 4;
    std::size_t writerThreads = 16;
    std::size_t hashingThreads = 4;
    HttpLimits limits;
};

// An HTTP/1.1 server (Boost.Beast on Boost.Asio): a few I/O threads serve
// every connection; handlers run on the worker pool or the hashing pool.
// Logs method, path, status and duration of each request.
class HttpServer {
public:
    HttpServer(HttpServerConfig config, const Router &router);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds and listens; answers the port (the chosen one for port 0).
    int bind();
    // Serves until stop(); requests under way are finished first.
    bool run();
    // Safe from any thread.
    void stop();

    class Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

} // namespace kelmora::server::http
