/*
 * Gives tests a throwaway database and a real server process to run on it, and sends that server
 * HTTP requests. Commands such as adding a user are separate, short runs of the same executable,
 * which meet the long-running server only through the database URL. The server picks its own port,
 * and the constructor waits until it has read that port from the output, so clients can be made
 * once it returns. Database and command failures are thrown, while a failed start or request shows
 * only in the state or reply left behind.
 */
#include "server_process.h"

#include <QRegularExpression>
#include <QUuid>

#include <libpq-fe.h>

#include <csignal>
#include <stdexcept>

namespace kelmora::test {
namespace {

// Each call opens its own connection. Success means PGRES_COMMAND_OK, so only a statement that
// returns no rows passes; a SELECT would be reported as failed.
void runAdminSql(const std::string &url, const std::string &sql)
{
    PGconn *conn = PQconnectdb(url.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        // The text belongs to the connection, so it is copied before PQfinish frees it.
        const std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        throw std::runtime_error("cannot reach the test PostgreSQL: " + message);
    }
    PGresult *result = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    const std::string message = PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
    if (!ok)
        throw std::runtime_error("test PostgreSQL: " + message);
}

// The same server and credentials as `base`, another database.
std::string urlForDatabase(const std::string &base, const std::string &database)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(base.c_str(), &error);
    if (!options) {
        std::string message = error ? error : "unreadable URL";
        PQfreemem(error);
        throw std::runtime_error("KELMORA_TEST_POSTGRES_URL: " + message);
    }
    std::string url = "postgresql:///" + database;
    char separator = '?';
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        const std::string keyword = option->keyword;
        if (!option->val || keyword == "dbname")
            continue;
        if (keyword == "host" || keyword == "port" || keyword == "user" || keyword == "password") {
            url += separator + keyword + "=" + option->val;
            separator = '&';
        }
    }
    PQconninfoFree(options);
    return url;
}

} // namespace

const char *backendName(Backend backend) { return backend == Backend::Sqlite ? "sqlite" : "postgres"; }

TestDatabase::TestDatabase(Backend backend) : m_backend(backend)
{
    if (backend == Backend::Sqlite) {
        m_url = "sqlite:" + m_dir.filePath("kelmora.db").toStdString();
        return;
    }
    m_adminUrl = qEnvironmentVariable("KELMORA_TEST_POSTGRES_URL").toStdString();
    // The name has 13 fixed characters and 16 lower-case hex digits, 29 in all. That is within
    // PostgreSQL's limit of 63 and needs no quoting in the SQL.
    m_name = "kelmora_test_" + QUuid::createUuid().toString(QUuid::Id128).left(16).toStdString();
    runAdminSql(m_adminUrl, "CREATE DATABASE " + m_name);
    m_url = urlForDatabase(m_adminUrl, m_name);
}

TestDatabase::~TestDatabase()
{
    // FORCE ends sessions still connected, which would otherwise make the drop fail. Errors are
    // swallowed because an exception leaving a destructor ends the program.
    if (m_backend == Backend::Postgres && !m_name.empty()) {
        try {
            runAdminSql(m_adminUrl, "DROP DATABASE IF EXISTS " + m_name + " WITH (FORCE)");
        } catch (...) {
        }
    }
}

std::string Reply::message() const
{
    // The checks run in this order because a const JSON object must not be indexed with a key it
    // lacks. A body that is null or has another shape gives an empty string.
    if (body.is_object() && body.contains("message") && body["message"].is_string())
        return body["message"].get<std::string>();
    return {};
}

std::string Reply::header(const std::string &name) const
{
    const auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::string testDataPath(const std::string &name) { return std::string(KELMORA_TEST_DATA_DIR) + "/" + name; }

ServerProcess::Outcome ServerProcess::runCommand(const QStringList &arguments, const QByteArray &input,
                                                 const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELMORA_SERVER_EXE), arguments);
    Outcome outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    process.write(input);
    // Closing the channel gives the command an end of input; one that reads to the end would
    // otherwise keep waiting.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

void ServerProcess::addUser(const std::string &databaseUrl, const std::string &organization,
                            const std::string &username, const std::string &password)
{
    // The password goes in through standard input as one line, so it is not among the process
    // arguments.
    const auto outcome = runCommand({"add-user", "--database", QString::fromStdString(databaseUrl), "--organization",
                                     QString::fromStdString(organization), "--username",
                                     QString::fromStdString(username)},
                                    QByteArray::fromStdString(password + "\n"));
    if (outcome.exitCode != 0)
        throw std::runtime_error("add-user failed: " + outcome.err.toStdString());
}

ServerProcess::ServerProcess(const std::string &databaseUrl, const QStringList &extra)
{
    // Port 0 lets the system choose a free port, so servers running side by side do not collide.
    QStringList arguments{"--listen", "127.0.0.1:0", "--database", QString::fromStdString(databaseUrl)};
    arguments += extra;
    m_process.start(QStringLiteral(KELMORA_SERVER_EXE), arguments);
    if (!m_process.waitForStarted(10000))
        return;
    static const QRegularExpression listening(QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    QByteArray seen;
    // The 30 seconds apply to each wait for output, not to the whole start. The loop also ends
    // when the process exits, and m_port is then left unset here.
    while (m_process.state() == QProcess::Running && m_process.waitForReadyRead(30000)) {
        seen += m_process.readAllStandardOutput();
        const auto match = listening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            m_port = match.captured(1).toInt();
            return;
        }
    }
}

ServerProcess::~ServerProcess()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

// Asks for an orderly stop and returns the server's own exit code. -1 stands for a server that was
// not running, did not end within 30 seconds or was ended by a signal.
int ServerProcess::terminate()
{
    if (m_process.state() == QProcess::NotRunning)
        return -1;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    if (!m_process.waitForFinished(30000))
        return -1;
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

void ServerProcess::kill()
{
    // processId() is 0 once the process has ended, and signalling pid 0 would hit the test's own
    // process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGKILL);
    m_process.waitForFinished(30000);
}

// Reading drains the buffer, so a second call returns only what was written since the first.
QString ServerProcess::errorOutput() { return QString::fromUtf8(m_process.readAllStandardError()); }

std::unique_ptr<httplib::Client> ServerProcess::client() const
{
    auto client = std::make_unique<httplib::Client>("127.0.0.1", m_port);
    client->set_tcp_nodelay(true);
    client->set_keep_alive(true);
    client->set_read_timeout(60);
    return client;
}

Reply requestRaw(httplib::Client &client, const std::string &method, const std::string &path,
                 const std::string &rawBody, const std::string &token, const httplib::Headers &extra)
{
    httplib::Headers headers = extra;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    const char *type = "application/json";
    // An empty result to start with: a method not listed below sends nothing and ends as the same
    // default Reply as a failed connection.
    httplib::Result result(nullptr, httplib::Error::Unknown);
    if (method == "GET")
        result = client.Get(path, headers);
    else if (method == "POST")
        result = client.Post(path, headers, rawBody, type);
    else if (method == "PUT")
        result = client.Put(path, headers, rawBody, type);
    else if (method == "DELETE")
        result = client.Delete(path, headers, rawBody, type);
    else if (method == "PATCH")
        result = client.Patch(path, headers, rawBody, type);
    Reply reply;
    if (!result)
        return reply;
    reply.status = result->status;
    reply.headers = result->headers;
    // Parsing without exceptions marks bad JSON as discarded, which then becomes null, so an empty
    // or non-JSON answer still keeps its status and headers.
    reply.body = Json::parse(result->body, nullptr, false);
    if (reply.body.is_discarded())
        reply.body = nullptr;
    return reply;
}

Reply request(httplib::Client &client, const std::string &method, const std::string &path,
              const std::optional<Json> &body, const std::string &token, const httplib::Headers &headers)
{
    // No body sends an empty string, while a JSON null sends the text null.
    return requestRaw(client, method, path, body ? body->dump() : std::string(), token, headers);
}

} // namespace kelmora::test
