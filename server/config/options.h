#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace kelmora::server {

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ServeOptions {
    std::string host = "127.0.0.1";
    int port = 8080;
    std::string databaseUrl;
    std::string tlsCert;
    std::string tlsKey;
    std::int64_t tokenTtlSeconds = 3600;
    // How long idempotency keys are kept before they are forgotten.
    std::int64_t idempotencyDays = 7;
    // Addresses of reverse proxies (load balancers) whose X-Forwarded-For
    // names the client; the header of anyone else is ignored.
    std::vector<std::string> trustedProxies;
};

struct AddUserOptions {
    std::string databaseUrl;
    std::string organization;
    std::string username;
};

struct SeedDemoOptions {
    std::string databaseUrl;
};

// A copy of the database, taken while the server may be running.
struct BackupOptions {
    std::string databaseUrl;
    std::string outputFile;
};

// A backup written back into a database; one that already holds data is
// replaced only with `force`.
struct RestoreOptions {
    std::string databaseUrl;
    std::string inputFile;
    bool force = false;
};

struct MigrateOptions {
    std::string databaseUrl;
};

struct HelpRequest {};
struct VersionRequest {};

using Command = std::variant<ServeOptions, AddUserOptions, SeedDemoOptions, BackupOptions, RestoreOptions,
                             MigrateOptions, HelpRequest, VersionRequest>;

// Reads the settings file (--config FILE, or kDefaultConfigPath when it
// exists), then the command line, which wins over the file. Throws
// UsageError with a message for the user.
Command parseCommandLine(int argc, const char *const *argv);

// The full --help text; the man page is made from it too.
const char *helpText();
// One line pointing at --help, after a usage error.
const char *usageHint();
const char *versionText();

// "sqlite:" and a file in the user's data folder (created when missing).
std::string defaultDatabaseUrl();

// Whether clients on other machines could reach this listen address.
bool isLoopbackHost(const std::string &host);

} // namespace kelmora::server
