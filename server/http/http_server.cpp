/*
 * Accepts TCP connections, plain or TLS, reads HTTP requests with Boost.Beast, has worker pools
 * handle them and writes the answers. Each connection is a session on its own strand: it waits,
 * reads header and body, hands the request to a pool, and is posted back to its strand to write.
 * Its pending handlers hold the shared pointers that keep it alive, and its destructor takes it
 * off the server's books. bind() must come before run(), which blocks until stop() has let the
 * connections end or its deadline has passed.
 */
#include "http/http_server.h"

#include "http/url.h"
#include "util/log.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <sys/resource.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace kelmora::server::http {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the server keep plain and TLS sessions in one list and stop them without knowing their
// stream types.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
public:
    virtual ~SessionBase() = default;
    // Ends the connection at once when it waits for a request; otherwise
    // lets the request under way finish and closes after its answer.
    virtual void stopSoon() = 0;
};

// Measured on the steady clock, so a change of the wall clock does not distort it. An elapsed
// 12.34 ms gives "12.3 ms".
std::string durationText(Clock::time_point started)
{
    char text[32];
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started);
    std::snprintf(text, sizeof text, "%.1f ms", elapsed.count());
    return text;
}

} // namespace

// The state shared by all connections. I/O threads and workers use it at the same time, hence the
// atomics and mutexes. The order of the members matters: config is built before the pools that
// take their sizes from it, and members are destroyed in reverse.
class HttpServer::Impl {
public:
    // The parameter hides the member of the same name and is moved from first, so everything after
    // that must read this->config.
    Impl(HttpServerConfig config, const Router &router)
        : config(std::move(config)), router(router), readers(this->config.readerThreads),
          writers(this->config.writerThreads),
          hashing(this->config.hashingThreads), acceptor(net::make_strand(ioc)), stopTimer(ioc)
    {
        // Without a certificate tls stays empty, and accept() then makes plain sessions.
        if (!this->config.tlsCert.empty()) {
            tls.emplace(net::ssl::context::tls_server);
            try {
                // With these older protocols switched off, TLS 1.2 and later remain.
                tls->set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2
                                 | net::ssl::context::no_sslv3 | net::ssl::context::no_tlsv1
                                 | net::ssl::context::no_tlsv1_1 | net::ssl::context::single_dh_use);
                tls->use_certificate_chain_file(this->config.tlsCert);
                tls->use_private_key_file(this->config.tlsKey, net::ssl::context::pem);
            } catch (const std::exception &) {
                throw std::runtime_error("cannot use the TLS certificate or key (" + this->config.tlsCert + ", "
                                         + this->config.tlsKey + ")");
            }
        }
    }

    int bind();
    bool run();
    void stop();
    void accept();
    void checkStopped();

    // The list holds weak pointers, so it does not keep a session alive. The raw pointer is the
    // key because a session removes itself in its destructor, when its weak pointer can no longer
    // be locked.
    void add(const std::shared_ptr<SessionBase> &session)
    {
        std::lock_guard lock(sessionsMutex);
        sessions.emplace(session.get(), session);
    }
    // Requests handed to a worker and not yet answered: the server ends only
    // once they are (some are answered from other threads than the pools').
    void beginHandling() { handling.fetch_add(1); }
    void endHandling()
    {
        // fetch_sub returns the count before the subtraction, so 1 means this was the last
        // request. Taking the mutex before notifying closes the gap in which a waiter has just
        // read a count above zero but is not asleep yet; without it that wake-up could be lost.
        if (handling.fetch_sub(1) == 1) {
            std::lock_guard lock(handlingMutex);
            handlingEnded.notify_all();
        }
    }
    void waitForHandling()
    {
        std::unique_lock lock(handlingMutex);
        handlingEnded.wait(lock, [this] { return handling.load() == 0; });
    }

    // Called from the session's destructor. The count drops after the entry is gone, so
    // checkStopped() sees zero only once the list no longer names the session.
    void remove(SessionBase *session)
    {
        {
            std::lock_guard lock(sessionsMutex);
            sessions.erase(session);
        }
        connections.fetch_sub(1);
    }

    HttpServerConfig config;
    // Held by reference: the router must outlive the server.
    const Router &router;
    std::optional<net::ssl::context> tls;
    net::thread_pool readers;
    // Writes and password hashing have pools of their own, so a queue of either does not take the
    // threads that serve reads and make streamed pieces.
    net::thread_pool writers;
    net::thread_pool hashing;
    std::mutex sessionsMutex;
    std::unordered_map<SessionBase *, std::weak_ptr<SessionBase>> sessions;
    std::atomic<bool> stopping{false};
    std::atomic<std::size_t> connections{0};
    std::atomic<std::size_t> handling{0};
    std::mutex handlingMutex;
    std::condition_variable handlingEnded;
    Clock::time_point stopStarted;
    // Destroyed before the pools and the session list (it owns the sessions
    // its pending handlers hold).
    net::io_context ioc;
    // Keeps ioc.run() from returning while nothing is pending; checkStopped() lets go of it.
    net::executor_work_guard<net::io_context::executor_type> work{ioc.get_executor()};
    tcp::acceptor acceptor;
    net::steady_timer stopTimer;
};

namespace {

using Impl = HttpServer::Impl;

// The HTTP exchange common to both kinds of connection. Derived supplies stream(), closeNow() and
// closeGracefully(), called without virtual dispatch. Handlers capture shared(), so the session
// lives as long as something is pending for it and is destroyed when the last handler lets go.
template <class Derived>
class Session : public SessionBase {
public:
    // The timer gets the socket's executor, the connection's strand, so deadlines, reads, writes
    // and posted continuations run one at a time and the fields need no lock.
    Session(Impl &server, std::string remote, const net::any_io_executor &executor)
        : m_server(server), m_remote(std::move(remote)), m_timer(executor)
    {
    }

    ~Session() override { m_server.remove(this); }

    void stopSoon() override
    {
        // stop() calls this from another thread, so the state is looked at on the strand. A
        // session in a later state is left alone: prepareHead() turns keep-alive off for its
        // answer, or waitForRequest() closes it.
        net::dispatch(m_timer.get_executor(), [self = shared(), this] {
            if (m_state == State::Waiting || m_state == State::Header || m_state == State::TlsHandshake) {
                disarm();
                derived().closeNow();
            }
        });
    }

protected:
    // The first three states have no complete header yet, and stopSoon() may close them at once.
    // Closed tells handlers that complete late to leave the connection alone.
    enum class State { TlsHandshake, Waiting, Header, Body, Handling, Writing, Draining, Closed };

    Derived &derived() { return static_cast<Derived &>(*this); }
    beast::tcp_stream &lowest() { return beast::get_lowest_layer(derived().stream()); }
    // Works only once a shared_ptr owns the session, which is why start() is a separate call and
    // not part of the constructor.
    std::shared_ptr<Derived> shared() { return std::static_pointer_cast<Derived>(shared_from_this()); }
    const HttpLimits &limits() const { return m_server.config.limits; }

    // A deadline of our own: it cancels the pending operation (the socket
    // stays open, so a 408 can still be sent).
    void arm(std::chrono::milliseconds after)
    {
        m_deadlineHit = false;
        // Cancelling a timer cannot recall a handler that is already queued. If the wait was armed
        // as generation 5 and disarm() made it 6, the late handler sees 5 and returns; otherwise
        // it would cancel whatever operation came next.
        const auto generation = ++m_timerGeneration;
        m_timer.expires_after(after);
        m_timer.async_wait([self = shared(), this, generation](beast::error_code ec) {
            if (ec || generation != m_timerGeneration)
                return;
            m_deadlineHit = true;
            lowest().cancel();
        });
    }
    // Leaves m_deadlineHit as it is, because completion handlers call disarm() first and then ask
    // whether the deadline caused their error.
    void disarm()
    {
        ++m_timerGeneration;
        m_timer.cancel();
    }

    void waitForRequest()
    {
        m_state = State::Waiting;
        if (m_server.stopping)
            return derived().closeNow();
        // Bytes read past the previous request are the start of the next one. They are parsed
        // right away, since the client may send nothing more until it has an answer.
        if (m_buffer.size() > 0)
            return readHeader();
        // The idle timeout covers only the wait for the first bytes; after that the header
        // deadline applies.
        arm(limits().idleTimeout);
        derived().stream().async_read_some(m_buffer.prepare(4096),
                                           [self = shared(), this](beast::error_code ec, std::size_t n) {
                                               disarm();
                                               if (ec || m_state == State::Closed)
                                                   return derived().closeNow();
                                               // prepare() only lends space: without commit() the
                                               // parser would not see the bytes just read.
                                               m_buffer.commit(n);
                                               readHeader();
                                           });
    }

    void readHeader()
    {
        m_state = State::Header;
        // Cleared so that a request refused before its header is parsed is not logged under the
        // method and path of the one before it.
        m_method.clear();
        m_path.clear();
        // A Beast parser reads a single message, so each request gets a new one, with its limits
        // set before the first read.
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(limits().maxHeaderBytes));
        m_parser->body_limit(limits().maxBodyBytes);
        arm(limits().headerDeadline);
        bhttp::async_read_header(derived().stream(), m_buffer, *m_parser,
                                 [self = shared(), this](beast::error_code ec, std::size_t) { onHeader(ec); });
    }

    // After the header limit: whether the request line itself was too long
    // (it is still in the buffer: a method, a space, and no line end yet).
    bool requestLineTooLong() const
    {
        const auto data = m_buffer.data();
        const std::string_view text(static_cast<const char *>(data.data()), data.size());
        std::size_t method = 0;
        while (method < text.size() && text[method] >= 'A' && text[method] <= 'Z')
            ++method;
        // Without an upper-case method and a space this is no request line to measure, and the
        // caller answers 431 instead of 414.
        if (method == 0 || method >= text.size() || text[method] != ' ')
            return false;
        const auto end = text.find("\r\n");
        // Without a line end, all that is buffered counts as the request line. With a limit of
        // 8000, "GET /" followed by 8100 more characters and no line end is too long, while a
        // short first line followed by huge headers is not.
        return (end == std::string_view::npos ? text.size() : end) > limits().maxRequestLineBytes;
    }

    void onHeader(beast::error_code ec)
    {
        disarm();
        if (m_state == State::Closed)
            return;
        if (ec) {
            // Must come before isDisconnect(): a read cancelled by the deadline ends with
            // operation_aborted, which counts as a disconnect there, and the client would get no
            // 408.
            if (m_deadlineHit)
                return refuse(408, "The request's headers did not arrive in time");
            if (ec == bhttp::error::header_limit)
                return requestLineTooLong() ? refuse(414) : refuse(431);
            if (ec == bhttp::error::body_limit) // a Content-Length past the limit
                return refuse(413);
            if (isDisconnect(ec))
                return derived().closeNow();
            return refuse(400, "Malformed HTTP request");
        }
        const auto &header = m_parser->get();
        m_method = std::string(header.method_string());
        if (header.target().size() > limits().maxRequestLineBytes)
            return refuse(414);
        if (static_cast<std::size_t>(std::distance(header.begin(), header.end())) > limits().maxHeaderCount)
            return refuse(431, "Too many request header fields (the limit is "
                                   + std::to_string(limits().maxHeaderCount) + ")");
        if (header.count(bhttp::field::transfer_encoding) > 0 && !m_parser->chunked())
            return refuse(400, "Unsupported Transfer-Encoding (only chunked is accepted)");
        if (const auto length = m_parser->content_length(); length && *length > limits().maxBodyBytes)
            return refuse(413);
        // Such a client waits for a go-ahead before it sends the body. It is given after the
        // checks above, so a body that is too large is refused before it is sent.
        if (!m_parser->is_done() && beast::iequals(header[bhttp::field::expect], "100-continue")) {
            // A member and not a local, because the asynchronous write refers to it until it
            // completes.
            m_continue.emplace(bhttp::status::continue_, header.version());
            m_state = State::Writing;
            arm(limits().writeTimeout);
            return bhttp::async_write(derived().stream(), *m_continue,
                                      [self = shared(), this](beast::error_code error, std::size_t) {
                                          disarm();
                                          m_continue.reset();
                                          if (error)
                                              return derived().closeNow();
                                          readBody();
                                      });
        }
        readBody();
    }

    void readBody()
    {
        // A request without a body is complete after its header, so there is nothing to read.
        if (m_parser->is_done())
            return dispatch();
        m_state = State::Body;
        // Armed once for the whole body, not for each read, so a client sending a byte at a time
        // cannot extend it.
        arm(limits().bodyDeadline);
        bhttp::async_read(derived().stream(), m_buffer, *m_parser,
                          [self = shared(), this](beast::error_code ec, std::size_t) {
                              disarm();
                              if (m_state == State::Closed)
                                  return;
                              if (!ec)
                                  return dispatch();
                              if (m_deadlineHit)
                                  return refuse(408, "The request's body did not arrive in time");
                              if (ec == bhttp::error::body_limit)
                                  return refuse(413);
                              if (isDisconnect(ec))
                                  return derived().closeNow();
                              refuse(400, "Malformed HTTP request body");
                          });
    }

    // Errors after which nobody is there to read an answer, so the callers close without sending a
    // 400.
    static bool isDisconnect(const beast::error_code &ec)
    {
        return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message || ec == net::error::eof
               || ec == net::error::connection_reset || ec == net::error::operation_aborted
               || ec == net::error::broken_pipe || ec == net::ssl::error::stream_truncated;
    }

    void dispatch()
    {
        // Takes the finished message out of the parser. Bytes of a following request stay in
        // m_buffer for waitForRequest().
        auto message = m_parser->release();
        m_parser.reset();
        m_started = Clock::now();
        // Follows the HTTP version and the Connection header: 1.1 stays open unless told to close,
        // 1.0 closes unless told to stay open.
        m_keepAlive = message.keep_alive();
        m_head = message.method() == bhttp::verb::head;

        m_request = HttpRequest();
        m_request.method = std::string(message.method_string());
        const std::string_view target(message.target().data(), message.target().size());
        // Split before decoding, so an encoded question mark stays part of the path.
        // "/api/v1/customers?x=1" gives that path and the query "x=1"; without a mark, substr
        // takes the whole target.
        const auto mark = target.find('?');
        const std::string_view rawPath = target.substr(0, mark);
        // The raw path is kept for the log line in case decoding fails; the decoded one replaces
        // it below.
        m_path = std::string(rawPath);
        auto path = decodeUrlPart(rawPath, false);
        // A target that does not begin with a slash, such as the * of "OPTIONS *", is refused here
        // too.
        if (!path || path->empty() || path->front() != '/')
            return refuse(400, "The request's path is not valid UTF-8 text (or holds a NUL character)");
        m_path = *path;
        m_request.path = std::move(*path);
        if (mark != std::string_view::npos)
            m_request.query = std::string(target.substr(mark + 1));
        m_request.headers.reserve(static_cast<std::size_t>(std::distance(message.begin(), message.end())));
        for (const auto &field : message)
            m_request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        m_request.body = std::move(message.body());
        m_request.remoteAddress = m_remote;
        m_response = HttpResponse();

        m_state = State::Handling;
        Handling handling = m_server.router.handle(m_request);
        if (handling.lane == Lane::Inline) {
            // Answered before run returns (404 and 405).
            handling.run(m_request, m_response, [] {});
            return writeResponse();
        }
        auto &pool = handling.lane == Lane::Hashing ? m_server.hashing
                     : handling.lane == Lane::Writing ? m_server.writers
                                                      : m_server.readers;
        // Counted before the post, so the count does not read zero while the request is still
        // queued in a pool.
        m_server.beginHandling();
        // While the request is being handled the session has no read, write or deadline pending,
        // so the worker can use m_request and m_response without a lock. The strand touches them
        // again only after the post below. No time limit applies to the handler here.
        net::post(pool, [self = shared(), this, run = std::move(handling.run)] {
            // Called on the worker's thread, or later on the thread that
            // finished a pending answer (a write's group).
            run(m_request, m_response, [self, this]() mutable {
                // Taken before the post, which gives away this handler's hold on the session:
                // writeResponse() may run on another thread at once and the session may be gone
                // before the next line.
                auto &server = m_server;
                net::post(m_timer.get_executor(), [self = std::move(self), this] { writeResponse(); });
                // Comes after the post, so a request stops counting only once its answer is queued
                // on the strand.
                server.endHandling();
            });
        });
    }

    // A refusal before the request could be handled: a JSON answer, then
    // the connection is closed (nothing half-read is kept).
    void refuse(int status, const std::string &message = {})
    {
        m_parser.reset();
        // Makes a plain connection read on for a while after the answer, see closeGracefully().
        m_unreadInput = true;
        if (m_method.empty())
            m_method = "-";
        if (m_path.empty())
            m_path = "-";
        // Set anew, because the value left from an earlier request on this connection would give a
        // wrong duration in the log.
        m_started = Clock::now();
        m_keepAlive = false;
        m_head = false;
        m_response = HttpResponse();
        if (message.empty())
            writeStatusMessage(m_response, status);
        else
            writeJson(m_response, status, Json{{"message", message}});
        writeResponse();
    }

    void prepareHead(bhttp::response_header<> &head)
    {
        head.version(11);
        head.result(static_cast<unsigned>(m_response.status));
        if (!m_response.contentType.empty())
            head.set(bhttp::field::content_type, m_response.contentType);
        // insert() keeps earlier fields of the same name, so a route can send a header more than
        // once; set() would replace them.
        for (const auto &[name, value] : m_response.headers)
            head.insert(name, value);
        // Must run before the callers pass m_keepAlive to keep_alive(), so that the client is told
        // that the connection will close.
        if (m_server.stopping)
            m_keepAlive = false;
    }

    void writeResponse()
    {
        // A streamed answer to a HEAD request takes the path below, and its next() is not called.
        if (m_response.next && !m_head)
            return writeStreamHead();
        m_out.emplace();
        prepareHead(m_out->base());
        m_out->body() = std::move(m_response.body);
        m_out->keep_alive(m_keepAlive);
        // Sets Content-Length from the body, so it has to come before the body is cleared for
        // HEAD: the client then gets the length without the content.
        m_out->prepare_payload();
        if (m_head)
            m_out->body().clear();
        m_state = State::Writing;
        arm(limits().writeTimeout);
        bhttp::async_write(derived().stream(), *m_out,
                           [self = shared(), this](beast::error_code ec, std::size_t) { onWritten(ec); });
    }

    // Every answer ends here, whole or streamed, sent or failed. No worker may still be making a
    // piece at this point, because the buffers and the response it would use are dropped.
    void onWritten(beast::error_code ec)
    {
        disarm();
        m_out.reset();
        // The serializer refers to the head, so it goes first.
        m_streamSerializer.reset();
        m_streamHead.reset();
        // Swapping with a new string frees the memory, where clear() would keep it for as long as
        // the connection stays idle.
        std::string().swap(m_chunk);
        std::string().swap(m_sending);
        m_chunkReady = m_moreToCome = m_productionFailed = false;
        m_streamError = {};
        logLine(m_method + " " + m_path + " " + std::to_string(m_response.status) + " " + durationText(m_started));
        if (m_response.next) {
            // A streamed answer cut short may still be reading ahead, and
            // letting it go waits for that read: done on a worker, never here.
            net::post(m_server.readers, [done = std::make_shared<HttpResponse>(std::move(m_response))] {});
        }
        m_response = HttpResponse(); // lets go of a streamed answer's database connection
        m_request = HttpRequest();
        if (ec)
            return derived().closeNow();
        if (!m_keepAlive)
            return derived().closeGracefully();
        waitForRequest();
    }

    void writeStreamHead()
    {
        m_streamHead.emplace();
        prepareHead(m_streamHead->base());
        m_streamHead->keep_alive(m_keepAlive);
        // The length is not known before the last piece is made, so the body goes out in chunks,
        // each framed by hand after this header.
        m_streamHead->chunked(true);
        m_streamSerializer.emplace(*m_streamHead);
        m_state = State::Writing;
        arm(limits().writeTimeout);
        bhttp::async_write_header(derived().stream(), *m_streamSerializer,
                                  [self = shared(), this](beast::error_code ec, std::size_t) {
                                      disarm();
                                      if (ec)
                                          return onWritten(ec);
                                      nextChunk();
                                  });
    }

    // Each piece is made on a worker (it may read the database) and written
    // here; the next piece is made while the one before it is written, so
    // that reading the database and sending overlap. At most two pieces
    // are held: the one being written and the one being made.
    void nextChunk() { produceChunk(); }

    void produceChunk()
    {
        // Set on the strand before the post: from here until onProduced() the worker owns m_chunk
        // and uses m_response, so neither may be touched or dropped.
        m_producing = true;
        net::post(m_server.readers, [self = shared(), this] {
            bool more = false;
            bool failed = false;
            m_chunk.clear();
            // An exception leaving a pool thread would end the process, so a failure travels to
            // the strand as a flag.
            try {
                more = m_response.next(m_chunk);
            } catch (const std::exception &error) {
                logLine(std::string("Failure while streaming an answer: ") + error.what());
                failed = true;
            } catch (...) {
                failed = true;
            }
            net::post(m_timer.get_executor(), [self, this, more, failed] { onProduced(more, failed); });
        });
    }

    void onProduced(bool more, bool failed)
    {
        m_producing = false;
        if (m_streamError) // the write failed meanwhile: end now that the worker is done
            return onWritten(m_streamError);
        m_chunkReady = true;
        m_moreToCome = more;
        m_productionFailed = failed;
        // If the piece before is still being written, this one waits and afterChunk() picks it up.
        // Whichever of the two finishes last starts the next write.
        if (!m_writingChunk)
            writeReadyChunk();
    }

    void writeReadyChunk()
    {
        m_chunkReady = false;
        if (m_productionFailed) {
            // The status is already sent: end the connection without the
            // last chunk, so the client sees an incomplete answer.
            m_keepAlive = false;
            return onWritten(net::error::operation_aborted);
        }
        // The finished piece moves to m_sending and the worker gets the old buffer back. This must
        // happen before produceChunk(), whose worker clears m_chunk.
        std::swap(m_chunk, m_sending);
        // Copied, because onProduced() may overwrite m_moreToCome for the next piece while this
        // one is being written.
        const bool more = m_moreToCome;
        if (more)
            produceChunk();
        // A chunk of length zero marks the end of the body in chunked encoding, so an empty piece
        // is skipped and not written.
        if (m_sending.empty())
            return afterChunk(more);
        m_writingChunk = true;
        // Each piece gets the full write timeout, so a long answer may take longer than that in
        // total.
        arm(limits().writeTimeout);
        net::async_write(derived().stream(), bhttp::make_chunk(net::const_buffer(m_sending.data(), m_sending.size())),
                         [self = shared(), this, more](beast::error_code ec, std::size_t) {
                             m_writingChunk = false;
                             disarm();
                             if (ec) {
                                 // The worker may still be making a piece from
                                 // the answer: end once it is done.
                                 if (m_producing) {
                                     m_streamError = ec;
                                     return;
                                 }
                                 return onWritten(ec);
                             }
                             afterChunk(more);
                         });
    }

    // Say next() returns true, true, false for pieces A, B and C. B is made while A is written and
    // C while B is written; C arrives with more false, so nothing else is made, and after it the
    // closing chunk is sent.
    void afterChunk(bool more)
    {
        if (more) {
            if (m_chunkReady)
                writeReadyChunk();
            return; // onProduced writes the next piece
        }
        arm(limits().writeTimeout);
        net::async_write(derived().stream(), bhttp::make_chunk_last(),
                         [self = shared(), this](beast::error_code error, std::size_t) { onWritten(error); });
    }

    // Reads and drops what the client still sends (a refused body), for a
    // bounded time and size, so that it sees the answer before the close.
    void drain()
    {
        m_state = State::Draining;
        // Shorter while stopping, so that a refused client does not hold up the end of the server.
        // When the time is up the read is cancelled, and its error leads to closeNow().
        arm(std::chrono::milliseconds(m_server.stopping ? 300 : 2000));
        drainSome();
    }
    void drainSome()
    {
        derived().stream().async_read_some(net::buffer(m_drainBuffer),
                                           [self = shared(), this](beast::error_code ec, std::size_t n) {
                                               m_drained += n;
                                               // With a body limit of 1 MiB, about 4 MiB are
                                               // dropped before the connection is closed anyway.
                                               // The count is not reset, since a drained connection
                                               // is not used again.
                                               if (ec || m_drained > 4 * limits().maxBodyBytes) {
                                                   disarm();
                                                   return derived().closeNow();
                                               }
                                               drainSome();
                                           });
    }

    Impl &m_server;
    std::string m_remote;
    net::steady_timer m_timer;
    std::uint64_t m_timerGeneration = 0;
    bool m_deadlineHit = false;
    State m_state = State::Waiting;
    // Outlives the single request: it may already hold the beginning of the next one.
    beast::flat_buffer m_buffer;
    std::optional<bhttp::request_parser<bhttp::string_body>> m_parser;
    HttpRequest m_request;
    HttpResponse m_response;
    bool m_keepAlive = false;
    bool m_head = false;
    std::string m_method, m_path;
    Clock::time_point m_started;
    std::optional<bhttp::response<bhttp::empty_body>> m_continue;
    std::optional<bhttp::response<bhttp::string_body>> m_out;
    std::optional<bhttp::response<bhttp::empty_body>> m_streamHead;
    std::optional<bhttp::response_serializer<bhttp::empty_body>> m_streamSerializer;
    std::string m_chunk;   // made by a worker
    std::string m_sending; // being written
    bool m_producing = false, m_chunkReady = false, m_moreToCome = false, m_productionFailed = false;
    bool m_writingChunk = false;
    // A write error kept until the worker has finished its piece; onProduced() then ends the
    // answer with it.
    beast::error_code m_streamError;
    std::array<char, 16384> m_drainBuffer{};
    std::size_t m_drained = 0;
    bool m_unreadInput = false; // refused before the whole request was read
};

class PlainSession : public Session<PlainSession> {
public:
    // The base class is built before m_stream, so the executor is read from the socket before the
    // socket is moved away.
    PlainSession(Impl &server, tcp::socket &&socket, std::string remote)
        : Session(server, std::move(remote), socket.get_executor()), m_stream(std::move(socket))
    {
    }

    beast::tcp_stream &stream() { return m_stream; }

    void start()
    {
        // accept() runs on the acceptor's strand, so the session first moves to its own.
        net::dispatch(m_stream.get_executor(), [self = shared(), this] { waitForRequest(); });
    }

    void closeNow()
    {
        // Set before the socket is closed: reads and writes still pending then complete with an
        // error, and their handlers find the session closed. Errors are ignored, as the peer may
        // already be gone.
        m_state = State::Closed;
        disarm();
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.socket().close(ec);
    }

    void closeGracefully()
    {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        // Closing a socket with unread input makes TCP send a reset, which can destroy the answer
        // before the client has read it. That is why a request refused halfway is drained first.
        if (ec || !m_unreadInput)
            return closeNow();
        drain();
    }

private:
    beast::tcp_stream m_stream;
};

class TlsSession : public Session<TlsSession> {
public:
    // Needs server.tls to be set; accept() makes this type only when it is.
    TlsSession(Impl &server, tcp::socket &&socket, std::string remote)
        : Session(server, std::move(remote), socket.get_executor()), m_stream(std::move(socket), *server.tls)
    {
    }

    beast::ssl_stream<beast::tcp_stream> &stream() { return m_stream; }

    void start()
    {
        net::dispatch(m_stream.get_executor(), [self = shared(), this] {
            m_state = State::TlsHandshake;
            // The handshake has its own deadline, so a client that connects and stays silent does
            // not keep its place.
            arm(limits().tlsHandshakeTimeout);
            m_stream.async_handshake(net::ssl::stream_base::server, [self, this](beast::error_code ec) {
                disarm();
                if (ec)
                    return closeNow();
                waitForRequest();
            });
        });
    }

    void closeNow()
    {
        m_state = State::Closed;
        disarm();
        beast::error_code ec;
        m_stream.next_layer().socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.next_layer().socket().close(ec);
    }

    void closeGracefully()
    {
        m_state = State::Draining;
        // async_shutdown() sends the TLS closing message and waits for the client's. The deadline
        // ends that wait when the client does not reply.
        arm(std::chrono::milliseconds(2000));
        m_stream.async_shutdown([self = shared(), this](beast::error_code) {
            disarm();
            closeNow();
        });
    }

private:
    beast::ssl_stream<beast::tcp_stream> m_stream;
};

} // namespace

int HttpServer::Impl::bind()
{
    // Many idle or slow clients must not run out the descriptors.
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        // A process may raise its soft limit up to the hard one without special rights. If it
        // fails, the server goes on with the limit it has.
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    beast::error_code ec;
    const auto address = net::ip::make_address(config.host == "localhost" ? "127.0.0.1" : config.host, ec);
    tcp::endpoint endpoint;
    // The host is not a numeric address, so it is looked up as a name and the first address found
    // is used.
    if (ec) {
        tcp::resolver resolver(ioc);
        const auto found = resolver.resolve(config.host, std::to_string(config.port), ec);
        if (ec || found.empty())
            throw std::runtime_error("cannot listen on " + config.host + ":" + std::to_string(config.port)
                                     + " (in use, or not an address of this machine)");
        endpoint = found.begin()->endpoint();
    } else {
        endpoint = tcp::endpoint(address, static_cast<unsigned short>(config.port));
    }
    acceptor.open(endpoint.protocol(), ec);
    // Lets a restarted server take its port again while old connections on it are still timing
    // out. Each step runs only if the one before succeeded, so ec keeps the first failure.
    if (!ec)
        acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec)
        acceptor.bind(endpoint, ec);
    if (!ec)
        acceptor.listen(config.limits.listenBacklog, ec);
    if (ec) {
        if (config.port == 0)
            throw std::runtime_error("cannot listen on " + config.host);
        throw std::runtime_error("cannot listen on " + config.host + ":" + std::to_string(config.port)
                                 + " (in use, or not an address of this machine)");
    }
    // Asked from the socket, because with port 0 the system picks the port.
    return acceptor.local_endpoint().port();
}

void HttpServer::Impl::accept()
{
    // Every connection gets a strand of its own, so sessions run in parallel while each one's
    // handlers do not. One accept is pending at a time, and the handler starts the next.
    acceptor.async_accept(net::make_strand(ioc), [this](beast::error_code ec, tcp::socket socket) {
        if (ec) {
            if (!acceptor.is_open() || stopping)
                return;
            // Out of descriptors or memory: try again shortly, without
            // spinning.
            auto retry = std::make_shared<net::steady_timer>(acceptor.get_executor(), std::chrono::milliseconds(50));
            // The handler holds the timer's shared pointer; without it the timer would be
            // destroyed on return and the wait cancelled.
            retry->async_wait([this, retry](beast::error_code) {
                if (acceptor.is_open() && !stopping)
                    accept();
            });
            return;
        }
        // Past the limit a connection is closed without an answer and accepting goes on. The count
        // rises only in this handler, which runs on one strand, so the limit is not overshot.
        if (connections.load() >= config.limits.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
            return accept();
        }
        beast::error_code ignored;
        // Sends small answers at once instead of holding them back to fill a packet.
        socket.set_option(tcp::no_delay(true), ignored);
        std::string remote;
        if (const auto endpoint = socket.remote_endpoint(ignored); !ignored)
            remote = endpoint.address().to_string();
        // Raised before the session exists, because its destructor lowers it again.
        connections.fetch_add(1);
        if (tls) {
            auto session = std::make_shared<TlsSession>(*this, std::move(socket), std::move(remote));
            // Listed before it starts, so stop() can find it. A session added just after stop()
            // has gone through the list sees the stopping flag in waitForRequest().
            add(session);
            session->start();
        } else {
            auto session = std::make_shared<PlainSession>(*this, std::move(socket), std::move(remote));
            add(session);
            session->start();
        }
        accept();
    });
}

bool HttpServer::Impl::run()
{
    net::dispatch(acceptor.get_executor(), [this] { accept(); });
    std::vector<std::thread> threads;
    const std::size_t count = std::max<std::size_t>(1, config.ioThreads);
    // Starts at 1 because the calling thread runs the loop too: 4 I/O threads means 3 started
    // here, and 0 is treated as 1.
    for (std::size_t i = 1; i < count; ++i)
        threads.emplace_back([this] { ioc.run(); });
    ioc.run();
    for (auto &thread : threads)
        thread.join();
    // Handlers still running finish before the sessions they hold go away.
    readers.join();
    writers.join();
    hashing.join();
    // Joining the pools is not enough, since an answer may be finished by a thread outside them.
    waitForHandling();
    return true;
}

void HttpServer::Impl::stop()
{
    // Only the first call does the work; later ones return at once.
    if (stopping.exchange(true))
        return;
    // The acceptor is used on its strand, so it is closed there and not on the calling thread.
    net::post(acceptor.get_executor(), [this] {
        beast::error_code ignored;
        acceptor.close(ignored);
    });
    // Collected under the lock but stopped and released outside it: if one of these is the last
    // pointer to a session, its destructor calls remove(), which takes the same mutex and would
    // deadlock.
    std::vector<std::shared_ptr<SessionBase>> alive;
    {
        std::lock_guard lock(sessionsMutex);
        for (auto &[raw, weak] : sessions) {
            if (auto session = weak.lock())
                alive.push_back(std::move(session));
        }
    }
    for (auto &session : alive)
        session->stopSoon();
    alive.clear();
    net::post(stopTimer.get_executor(), [this] {
        stopStarted = Clock::now();
        checkStopped();
    });
}

// Checks every 20 ms whether the connections are gone. Dropping the work guard lets ioc.run()
// return once its handlers are done.
void HttpServer::Impl::checkStopped()
{
    if (connections.load() == 0) {
        work.reset();
        return;
    }
    if (Clock::now() - stopStarted > config.limits.stopDeadline) {
        work.reset();
        // Past the deadline the loop is stopped with handlers still pending; the sessions they
        // hold are destroyed together with ioc.
        ioc.stop();
        return;
    }
    stopTimer.expires_after(std::chrono::milliseconds(20));
    stopTimer.async_wait([this](beast::error_code) { checkStopped(); });
}

HttpServer::HttpServer(HttpServerConfig config, const Router &router)
    : m_impl(std::make_unique<Impl>(std::move(config), router))
{
}

// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
HttpServer::~HttpServer() = default;

int HttpServer::bind() { return m_impl->bind(); }
bool HttpServer::run() { return m_impl->run(); }
void HttpServer::stop() { m_impl->stop(); }

} // namespace kelmora::server::http
