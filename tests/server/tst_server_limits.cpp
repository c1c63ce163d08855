// kelmora-server's limits, refusals and behaviour with slow and idle clients,
// over real sockets on 127.0.0.1; the text refusals on SQLite and, when
// KELMORA_TEST_POSTGRES_URL is set, on PostgreSQL.
#include "server_process.h"

#include <QElapsedTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace kelmora::test;

namespace {

// initTestCase creates alice with this password, and every later login has to send the same one.
const std::string kPassword = "correct horse 1";

// A plain TCP connection for byte-exact requests.
class RawConnection {
public:
    // Connects over loopback. A failed connect leaves m_fd at -1, so callers learn of it through
    // connected() or a failing send(), not through an exception.
    explicit RawConnection(int port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        // Without TCP_NODELAY the kernel may hold back small writes while earlier ones are
        // unacknowledged, and the tests that send one byte at a time would no longer control when
        // each byte leaves.
        const int one = 1;
        if (m_fd >= 0)
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawConnection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // The object owns its descriptor. A copy would close the same number twice, and the second
    // close could hit an unrelated socket.
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_fd >= 0; }

    // False when the peer has closed or reset the connection.
    bool send(std::string_view data)
    {
        // The kernel may take only part of the data, so what is left is sent again until nothing
        // remains. Empty data succeeds without a system call.
        while (!data.empty()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return. Otherwise
            // SIGPIPE would end the whole test process.
            const ssize_t n = ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    // Ends only the sending direction. The peer sees the end of the input, while its answer can
    // still be read.
    void halfClose() { ::shutdown(m_fd, SHUT_WR); }

    struct Answer {
        int status = 0; // 0: no answer
        std::string head;
        std::string body;
        // Parses with exceptions switched off: a body that is not JSON gives a discarded value,
        // for which is_object() is false, so a test fails on its own check.
        Json json() const { return Json::parse(body, nullptr, false); }
    };

    // One answer with a Content-Length body, read within `timeoutMs`.
    Answer read(int timeoutMs = 10000)
    {
        Answer answer;
        QElapsedTimer timer;
        timer.start();
        // npos means the blank line after the headers has not been seen yet. Once it is found, the
        // head is parsed a single time and `wanted` stays fixed.
        std::size_t headEnd = std::string::npos;
        std::size_t wanted = 0;
        while (timer.elapsed() < timeoutMs) {
            // The buffer is searched before the socket is read, because an earlier call may have
            // left bytes there that already hold a full answer.
            if (headEnd == std::string::npos && (headEnd = m_buffer.find("\r\n\r\n")) != std::string::npos) {
                answer.head = m_buffer.substr(0, headEnd);
                // In "HTTP/1.1 431 ..." the status code starts at offset 9, and a head of 12
                // characters or fewer leaves the status at 0.
                if (answer.head.size() > 12)
                    answer.status = std::atoi(answer.head.c_str() + 9);
                // Lowering the case keeps the length, so the offset found in the copy also fits
                // the original head. "content-length:" is 15 characters, and strtoull skips the
                // space after it.
                const auto length = lowered(answer.head).find("content-length:");
                wanted = length == std::string::npos ? 0 : std::strtoull(answer.head.c_str() + length + 15, nullptr, 10);
            }
            // The 4 is the blank line's "\r\n\r\n". With a head of 100 bytes and a Content-Length
            // of 20, the answer is complete at 124 bytes.
            if (headEnd != std::string::npos && m_buffer.size() >= headEnd + 4 + wanted) {
                answer.body = m_buffer.substr(headEnd + 4, wanted);
                // Only this answer is removed; bytes that follow it stay for the next read().
                m_buffer.erase(0, headEnd + 4 + wanted);
                return answer;
            }
            if (!waitReadable(static_cast<int>(timeoutMs - timer.elapsed())))
                break;
            char chunk[65536];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                break;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
        // A head may have been parsed before the time ran out or the peer closed, so the status is
        // cleared and a partial answer never counts as one. The bytes stay in m_buffer, and a
        // later call can complete it.
        answer.status = 0;
        return answer;
    }

    // True when the server closes the connection within `timeoutMs`.
    bool closedWithin(int timeoutMs)
    {
        // Data that is still pending is read and dropped, since the close only shows once it has
        // been drained. An orderly end and a reset both count as closed, and the time limit covers
        // the whole loop.
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (!waitReadable(static_cast<int>(timeoutMs - timer.elapsed())))
                return false;
            char chunk[4096];
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return true;
        }
        return false;
    }

private:
    static std::string lowered(std::string text)
    {
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which a plain char can hold.
        for (char &c : text)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    bool waitReadable(int timeoutMs)
    {
        pollfd p{m_fd, POLLIN, 0};
        // A negative timeout would make poll wait for ever, and the caller's remaining time can
        // drop below zero between its check and this call. A hang-up also makes poll return, so
        // the recv that follows reports it.
        return ::poll(&p, 1, std::max(timeoutMs, 0)) > 0;
    }

    int m_fd = -1;
    // Bytes received but not yet handed out as an answer; it outlives a single read().
    std::string m_buffer;
};

// Builds a chunked body from 64 KiB pieces, each under the size line "10000" in hex, and ends it
// with the zero chunk. The total is rounded up to whole pieces: 1200 KiB becomes 19 chunks, or
// 1,245,184 bytes.
std::string chunkedBody(std::size_t total)
{
    std::string body;
    const std::string piece(64 * 1024, 'x');
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
    for (std::size_t sent = 0; sent < total; sent += piece.size())
        body += size + piece + "\r\n";
    return body + "0\r\n\r\n";
}

} // namespace

// Lets the test tables hold std::string columns and QFETCH read them back.
Q_DECLARE_METATYPE(std::string)

class ServerLimitsTest : public QObject {
    Q_OBJECT

public:
    explicit ServerLimitsTest(Backend backend) : m_backend(backend) {}

private slots:
    void initTestCase();
    void cleanupTestCase();

    void refusals_data();
    void refusals();
    void rangeIsNotHonoured();
    void textRefusals_data();
    void textRefusals();

    void slowHeadersStallNoOne();
    void manyIdleConnectionsStallNoOne();
    void headerDeadlineAndIdleTimeout();
    void stopWithSlowClientsFinishesRequestsUnderWay();

private:
    void onlyOnSqlite()
    {
        if (m_backend != Backend::Sqlite)
            QSKIP("the limits do not depend on the database: checked on SQLite");
    }
    // Sends the body exactly as given, so malformed text reaches the server without a JSON writer
    // rejecting or escaping it first. m_token is filled by the login in initTestCase.
    Reply call(const std::string &method, const std::string &path, const std::string &raw)
    {
        return requestRaw(*m_client, method, path, raw, m_token);
    }
    // Milliseconds a product page and /healthz take on a fresh connection.
    qint64 timeProductPageAndHealth()
    {
        // Started before the client is made, so time spent waiting for the new connection counts
        // too.
        QElapsedTimer timer;
        timer.start();
        auto client = m_server->client();
        const Reply health = request(*client, "GET", "/healthz");
        const Reply page = request(*client, "GET", "/api/v1/products?page=1&limit=20&search=tea", std::nullopt, m_token);
        // A wrong status gives -1, which callers must check first: it would otherwise pass as a
        // very short time.
        if (health.status != 200 || page.status != 200)
            return -1;
        return timer.elapsed();
    }

    Backend m_backend;
    // Declared before the server and the client, so that if cleanup is cut short the members are
    // still destroyed in the order client, server, database.
    std::unique_ptr<TestDatabase> m_database;
    std::unique_ptr<ServerProcess> m_server;
    std::unique_ptr<httplib::Client> m_client;
    std::string m_token;
    std::string m_productId;
};

void ServerLimitsTest::initTestCase()
{
    qInfo() << "backend:" << backendName(m_backend);
    m_database = std::make_unique<TestDatabase>(m_backend);
    // The account has to exist before the login below can succeed.
    ServerProcess::addUser(m_database->url(), "Shop A", "alice", kPassword);
    m_server = std::make_unique<ServerProcess>(m_database->url());
    QVERIFY2(m_server->listening(), qPrintable(m_server->errorOutput()));
    m_client = m_server->client();
    const Reply login = request(*m_client, "POST", "/api/v1/auth/login", Json{{"username", "alice"}, {"password", kPassword}});
    QCOMPARE(login.status, 200);
    m_token = login.body["token"].get<std::string>();
    // Needs the token from the login above, because call() sends it. The stock of 100 leaves ample
    // room for the sales that textRefusals expects to be accepted, one piece each.
    const Reply product = call("POST", "/api/v1/products", Json{{"name", "Green tea"}, {"price", 2.5}, {"stock", 100}}.dump());
    QCOMPARE(product.status, 201);
    m_productId = product.body["data"]["_id"].get<std::string>();
}

void ServerLimitsTest::cleanupTestCase()
{
    // Taken down in reverse order of setup: the client goes first, then the server must exit with
    // 0, and the database it uses goes last. m_server is null if setup failed early.
    m_client.reset();
    if (m_server)
        QCOMPARE(m_server->terminate(), 0);
    m_server.reset();
    m_database.reset();
}

void ServerLimitsTest::refusals_data()
{
    QTest::addColumn<std::string>("raw");
    QTest::addColumn<bool>("halfClose");
    QTest::addColumn<int>("status");
    // Both prefixes stop before the blank line so that rows can add headers. Neither carries a
    // token, so a row passes only if the refusal it expects is given in spite of that.
    const std::string get = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    const std::string post = "POST /api/v1/products HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n";
    std::string manyHeaders = get;
    // With Host this makes 151 fields but only about 2.3 KB, far below the 16 KiB limit, so the
    // number of fields alone must cause the refusal.
    for (int i = 0; i < 150; ++i)
        manyHeaders += "X-Field-" + std::to_string(i) + ": 1\r\n";
    QTest::newRow("header block over 16 KiB") << get + "X-Big: " + std::string(20000, 'a') + "\r\n\r\n" << false << 431;
    QTest::newRow("over 100 header fields") << manyHeaders + "\r\n" << false << 431;
    // 9,000 characters exceed the 8 KiB line limit but stay under 16 KiB, which keeps this 414
    // apart from the 431 for the header block.
    QTest::newRow("request line over 8 KiB")
        << "GET /healthz?x=" + std::string(9000, 'a') + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << false << 414;
    // Only 8 bytes of the announced 2,000,000 are sent. The server has to refuse on the declared
    // length, since waiting for the rest would run into read()'s timeout.
    QTest::newRow("body over 1 MiB by length") << post + "Content-Length: 2000000\r\n\r\n{\"name\":" << false << 413;
    // No length is announced here, so the excess only shows as the chunks arrive.
    QTest::newRow("body over 1 MiB chunked")
        << post + "Transfer-Encoding: chunked\r\n\r\n" + chunkedBody(1200 * 1024) << false << 413;
    // The one row that half-closes. Its 200,000 bytes are below the body limit, so 400 is expected
    // and not 413.
    QTest::newRow("body without a length, ended by a half-close")
        << "POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" + std::string(200000, '{') << true << 400;
    // The two lengths disagree on where the body ends: 2 fits "{}", while 3 would wait for another
    // byte.
    QTest::newRow("two different Content-Length")
        << post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}" << false << 400;
    QTest::newRow("Content-Length with chunked")
        << post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}" << false << 400;
    // gzip without a final chunked coding does not tell where the body ends.
    QTest::newRow("unknown transfer coding") << post + "Transfer-Encoding: gzip\r\n\r\n{}" << false << 400;
    QTest::newRow("not HTTP") << std::string("HELLO THERE\r\n\r\n") << false << 400;
    QTest::newRow("NUL in the path") << std::string("GET /api/v1/products/a%00b HTTP/1.1\r\nHost: x\r\n\r\n") << false << 400;
    // C3 opens a two-byte sequence, but 28 is "(" and not a continuation byte. FF in the query row
    // below cannot occur in UTF-8 at all.
    QTest::newRow("invalid UTF-8 in the path") << std::string("GET /api/v1/products/%C3%28 HTTP/1.1\r\nHost: x\r\n\r\n") << false << 400;
    QTest::newRow("invalid UTF-8 in the query")
        << std::string("GET /api/v1/products?search=%FF HTTP/1.1\r\nHost: x\r\n\r\n") << false << 400;
    QTest::newRow("NUL in the query")
        << std::string("GET /api/v1/products?search=a%00 HTTP/1.1\r\nHost: x\r\n\r\n") << false << 400;
}

void ServerLimitsTest::refusals()
{
    onlyOnSqlite();
    QFETCH(std::string, raw);
    QFETCH(bool, halfClose);
    QFETCH(int, status);
    RawConnection connection(m_server->port());
    QVERIFY(connection.connected());
    // The server may answer (and stop reading) before all is sent.
    connection.send(raw);
    if (halfClose)
        connection.halfClose();
    const auto answer = connection.read();
    QCOMPARE(answer.status, status);
    const Json body = answer.json();
    // is_object() comes first, so a body that failed to parse stops here and the message is never
    // looked up in it.
    QVERIFY2(body.is_object() && body.contains("message") && !body["message"].get<std::string>().empty(),
             answer.body.c_str());
    // Asked over the shared client's own connection: the refusal must not have harmed the server
    // for others.
    QCOMPARE(request(*m_client, "GET", "/healthz").status, 200);
}

void ServerLimitsTest::rangeIsNotHonoured()
{
    onlyOnSqlite();
    RawConnection connection(m_server->port());
    // Makes 51 overlapping ranges, each covering the whole body. Honouring them would mean a 206
    // with the product repeated; the test wants a plain 200 with one JSON document.
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 50; ++i)
        ranges += ",0-";
    connection.send("GET /api/v1/products/" + m_productId + " HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + m_token
                    + "\r\nRange: " + ranges + "\r\n\r\n");
    const auto answer = connection.read();
    QCOMPARE(answer.status, 200);
    QCOMPARE(answer.json()["data"]["_id"].get<std::string>(), m_productId);
}

void ServerLimitsTest::textRefusals_data()
{
    QTest::addColumn<std::string>("path");
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("status");
    const std::string sale = "/api/v1/transactions";
    // The defaults describe a valid sale of one piece at 2.5, so each row varies just what it
    // tests. textRefusals puts the real product id in place of "{p}".
    auto saleOn = [](const std::string &date, std::int64_t quantity = 1, double price = 2.5) {
        return Json{{"transactionDate", date},
                    {"totalAmount", 2.5},
                    {"paymentMethod", "Cash"},
                    {"cartItems", Json::array({Json{{"productId", "{p}"}, {"quantity", quantity}, {"priceAtSale", price}}})}}
            .dump();
    };
    QTest::newRow("NUL in a user name") << std::string("/api/v1/auth/login")
                                        << R"({"username":"alice\u0000x","password":")" + kPassword + "\"}" << 400;
    QTest::newRow("NUL in a product name") << std::string("/api/v1/products")
                                           << std::string(R"({"name":"Tea\u0000","price":1,"stock":1})") << 400;
    QTest::newRow("NUL in a key") << std::string("/api/v1/products")
                                  << std::string(R"({"name":"Tea","price":1,"stock":1,"x\u0000":1})") << 400;
    // An ordinary literal, unlike its neighbours, so that the bytes C3 28 themselves are sent.
    QTest::newRow("invalid UTF-8 in a name") << std::string("/api/v1/products")
                                             << std::string("{\"name\":\"Tea \xC3\x28\",\"price\":1,\"stock\":1}") << 400;
    // D800 is the first half of a surrogate pair. Without the second half it stands for no
    // character and has no valid UTF-8 form.
    QTest::newRow("lone surrogate") << std::string("/api/v1/products")
                                    << std::string(R"({"name":"Tea \ud800","price":1,"stock":1})") << 400;
    QTest::newRow("date with zone") << sale << saleOn("2026-01-02T10:00:00+02:00") << 201;
    QTest::newRow("bare date") << sale << saleOn("2026-01-02") << 201;
    // An offset is accepted after a time of day, as in the "date with zone" row, but not after a
    // date alone.
    QTest::newRow("bare date with Z") << sale << saleOn("2026-01-02Z") << 400;
    QTest::newRow("bare date with offset") << sale << saleOn("2026-01-02+02:00") << 400;
    // The price is 9e14 cents and fits in 64 bits, but times 1,000,000,000 it is 9e23, past the
    // limit of about 9.2e18. Only the multiplication overflows.
    QTest::newRow("line past 64-bit cents") << sale << saleOn("2026-01-02T10:00:00", 1'000'000'000, 9e12) << 400;
}

void ServerLimitsTest::textRefusals()
{
    QFETCH(std::string, path);
    QFETCH(std::string, body);
    QFETCH(int, status);
    // Rows without the placeholder are sent unchanged.
    if (const auto at = body.find("{p}"); at != std::string::npos)
        body.replace(at, 3, m_productId);
    const Reply reply = call("POST", path, body);
    QCOMPARE(reply.status, status);
    if (status >= 400)
        QVERIFY(!reply.message().empty());
}

void ServerLimitsTest::slowHeadersStallNoOne()
{
    onlyOnSqlite();
    // 200 clients send a request's headers one byte a second.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 200; ++i) {
        slow.push_back(std::make_unique<RawConnection>(m_server->port()));
        QVERIFY(slow.back()->connected());
    }
    qint64 slowest = 0;
    // Three bytes spell just "GET", so all 200 requests are still incomplete at each measurement,
    // and the loop ends well before the header deadline.
    for (std::size_t byte = 0; byte < 3; ++byte) {
        for (auto &connection : slow)
            QVERIFY(connection->send(request.substr(byte, 1)));
        const qint64 took = timeProductPageAndHealth();
        QVERIFY(took >= 0);
        slowest = std::max(slowest, took);
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    qInfo() << "with 200 slow clients: /healthz and a product page took at most" << slowest << "ms";
    // Without a stall this is milliseconds; a stall lasts the header deadline.
    QVERIFY2(slowest < 1000, qPrintable(QString::number(slowest)));
}

void ServerLimitsTest::manyIdleConnectionsStallNoOne()
{
    onlyOnSqlite();
    std::vector<std::unique_ptr<RawConnection>> idle;
    // This process holds all 1,000 sockets at once, so its limit on open files must be higher than
    // that. Each answer is read before the next connection opens, which leaves every one idle.
    for (int i = 0; i < 1000; ++i) {
        idle.push_back(std::make_unique<RawConnection>(m_server->port()));
        QVERIFY(idle.back()->send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        QCOMPARE(idle.back()->read().status, 200); // kept alive afterwards
    }
    const qint64 took = timeProductPageAndHealth();
    qInfo() << "with 1,000 idle keep-alive connections: a new client took" << took << "ms";
    QVERIFY(took >= 0);
    QVERIFY2(took < 1000, qPrintable(QString::number(took)));
}

void ServerLimitsTest::headerDeadlineAndIdleTimeout()
{
    onlyOnSqlite();
    // A header block still incomplete after 10 s is answered 408; a
    // keep-alive connection idle for 5 s is closed.
    RawConnection slow(m_server->port());
    RawConnection idle(m_server->port());
    QVERIFY(idle.send("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
    QCOMPARE(idle.read().status, 200);
    QElapsedTimer timer;
    timer.start();
    // There is no closing blank line, so the headers never complete. At 88 bytes and about one a
    // second, the text also outlasts the 15 s cap on the loop.
    const std::string request = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(40, 'a');
    RawConnection::Answer answer;
    for (std::size_t i = 0; i < request.size() && timer.elapsed() < 15000; ++i) {
        if (!slow.send(request.substr(i, 1)))
            break;
        // Waiting up to a second for an answer also sets the pace of the sends. Status 0 means
        // that none has come yet.
        answer = slow.read(1000);
        if (answer.status != 0)
            break;
    }
    QCOMPARE(answer.status, 408);
    // The slow connection was opened before the timer started, so the bound sits a second below
    // the 10 s deadline.
    QVERIFY(timer.elapsed() >= 9000);
    QVERIFY(!answer.json().value("message", std::string()).empty());
    // At least 9 s have passed since the idle connection's answer, well over its 5 s limit, so the
    // close should already be waiting to be read.
    QVERIFY(idle.closedWithin(1000));
}

void ServerLimitsTest::stopWithSlowClientsFinishesRequestsUnderWay()
{
    onlyOnSqlite();
    // A server of its own on the same database, so that stopping it leaves the shared one running
    // for the other tests.
    ServerProcess server(m_database->url());
    QVERIFY(server.listening());
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        // The text breaks off inside the Host field, so these requests never become complete.
        QVERIFY(slow.back()->send("GET /healthz HTTP/1.1\r\nHo"));
    }
    // Logins take a password check each: several are under way at once.
    const std::string body = Json{{"username", "alice"}, {"password", kPassword}}.dump();
    std::vector<std::unique_ptr<RawConnection>> logins;
    for (int i = 0; i < 6; ++i) {
        logins.push_back(std::make_unique<RawConnection>(server.port()));
        QVERIFY(logins.back()->send("POST /api/v1/auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                                    "application/json\r\nContent-Length: "
                                    + std::to_string(body.size()) + "\r\n\r\n" + body));
    }
    // Gives the server time to take up the logins before it is told to stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    QElapsedTimer timer;
    timer.start();
    // Sized in advance: the reader thread writes into existing elements, and this thread looks at
    // them only after join().
    std::vector<int> statuses(logins.size());
    // Answers are collected while terminate() waits for the exit. No check that can return early
    // may stand between here and join(), because destroying a running std::thread ends the
    // process.
    std::thread reader([&] {
        for (std::size_t i = 0; i < logins.size(); ++i)
            statuses[i] = logins[i]->read(10000).status;
    });
    const int exitCode = server.terminate();
    // Taken before join(), so it measures the shutdown alone and not the reading of the answers.
    const qint64 took = timer.elapsed();
    reader.join();
    qInfo() << "stopped in" << took << "ms";
    QCOMPARE(exitCode, 0);
    // Below the 10 s header deadline, which shows that the stop did not wait for the 40 unfinished
    // requests to time out.
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    for (int status : statuses)
        QCOMPARE(status, 200);
    for (auto &connection : slow)
        QVERIFY(connection->closedWithin(1000));
}

int main(int argc, char **argv)
{
    // The application object is created before any test runs and lives until the last has
    // finished.
    QCoreApplication app(argc, argv);
    return runOnEachBackend<ServerLimitsTest>(argc, argv);
}

#include "tst_server_limits.moc"
