#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <variant>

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
};

struct AddUserOptions {
    std::string databaseUrl;
    std::string organization;
    std::string username;
};

struct SeedDemoOptions {
    std::string databaseUrl;
};

struct MigrateOptions {
    std::string databaseUrl;
};

struct HelpRequest {};

using Command = std::variant<ServeOptions, AddUserOptions, SeedDemoOptions, MigrateOptions, HelpRequest>;

// Reads the command line; throws UsageError with a message for the user.
Command parseCommandLine(int argc, const char *const *argv);

const char *usageText();

// "sqlite:" and a file in the user's data folder (created when missing).
std::string defaultDatabaseUrl();

// Whether clients on other machines could reach this listen address.
bool isLoopbackHost(const std::string &host);

} // namespace kelmora::server
