#pragma once

#include <QProcess>
#include <QTest>
#include <QTemporaryDir>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>

namespace kelmora::test {

using Json = nlohmann::ordered_json;

enum class Backend { Sqlite, Postgres };
const char *backendName(Backend backend);

// A throw-away database: a file in a temporary folder, or a fresh database
// in the PostgreSQL cluster named by KELMORA_TEST_POSTGRES_URL (dropped at
// the end).
class TestDatabase {
public:
    explicit TestDatabase(Backend backend);
    ~TestDatabase();
    const std::string &url() const { return m_url; }

private:
    Backend m_backend;
    QTemporaryDir m_dir;
    std::string m_url;
    std::string m_adminUrl;
    std::string m_name;
};

struct Reply {
    int status = 0; // 0 when the request got no answer
    Json body;      // null when the body is not JSON
    httplib::Headers headers;
    std::string message() const;
    std::string header(const std::string &name) const;
};

// The real kelmora-server executable.
class ServerProcess {
public:
    // Runs an administration command (add-user, seed-demo) to its end.
    struct Outcome {
        int exitCode = -1;
        QString out;
        QString err;
    };
    static Outcome runCommand(const QStringList &arguments, const QByteArray &input = {},
                              const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment());
    static void addUser(const std::string &databaseUrl, const std::string &organization, const std::string &username,
                        const std::string &password);

    // Starts serving on 127.0.0.1 with a free port; waits until it listens.
    explicit ServerProcess(const std::string &databaseUrl, const QStringList &extra = {});
    ~ServerProcess();

    int port() const { return m_port; }
    bool listening() const { return m_port > 0; }
    // SIGTERM, then the exit code (or -1 when it did not end cleanly).
    int terminate();
    // SIGKILL: no chance to finish anything.
    void kill();
    QString errorOutput();

    std::unique_ptr<httplib::Client> client() const;

private:
    QProcess m_process;
    int m_port = 0;
};

// One HTTP exchange; `token` adds the bearer header when not empty.
Reply request(httplib::Client &client, const std::string &method, const std::string &path,
              const std::optional<Json> &body = std::nullopt, const std::string &token = {},
              const httplib::Headers &headers = {});
Reply requestRaw(httplib::Client &client, const std::string &method, const std::string &path,
                 const std::string &rawBody, const std::string &token = {}, const httplib::Headers &headers = {});

// The folder of the test data (tests/data).
std::string testDataPath(const std::string &name);

// Runs a test class once on SQLite and, when the test script started a
// PostgreSQL (KELMORA_TEST_POSTGRES_URL), once more on it; answers the
// number of failures.
template <typename Test>
int runOnEachBackend(int argc, char **argv)
{
    int failures = 0;
    {
        Test sqlite(Backend::Sqlite);
        failures += QTest::qExec(&sqlite, argc, argv);
    }
    if (!qEnvironmentVariableIsEmpty("KELMORA_TEST_POSTGRES_URL")) {
        Test postgres(Backend::Postgres);
        failures += QTest::qExec(&postgres, argc, argv);
    } else {
        qInfo("KELMORA_TEST_POSTGRES_URL is not set: the PostgreSQL run is skipped");
    }
    return failures;
}

} // namespace kelmora::test
