/*
 * Turns the command line into a Command, whose alternative tells the caller what to run.
 * parseCommandLine takes the command from the first argument, gathers options in one loop, then
 * checks and returns the struct of the chosen command. A missing database URL is filled in by
 * defaultDatabaseUrl, except for migrate, which insists on one. Bad input leaves as a UsageError.
 */
#include "config/options.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

namespace kelmora::server {
namespace {

std::int64_t parseNumber(const std::string &text, const std::string &option, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    // from_chars skips no blanks and stops at the first character that does not fit, so the ptr
    // test refuses "80x". A number too large for 64 bits sets ec.
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max)
        throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return value;
}

void parseListen(const std::string &value, ServeOptions &options)
{
    // The last colon starts the port, so "[::1]:8080" splits into "[::1]" and "8080"; the brackets
    // are then taken off, leaving "::1".
    const auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0)
        throw UsageError("--listen needs HOST:PORT, for example 127.0.0.1:8080");
    std::string host = value.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    options.host = host;
    options.port = static_cast<int>(parseNumber(value.substr(colon + 1), "--listen", 0, 65535));
}

} // namespace

const char *usageText()
{
    return "Usage:\n"
           "  kelmora-server [--listen HOST:PORT] [--database URL] [--tls-cert FILE --tls-key FILE]\n"
           "                 [--token-ttl SECONDS] [--idempotency-days DAYS]\n"
           "  kelmora-server add-user --database URL --organization NAME --username NAME\n"
           "      (the password is read from standard input)\n"
           "  kelmora-server seed-demo --database URL\n"
           "  kelmora-server migrate --database URL\n"
           "      (brings the database's schema up to date; serving does this too)\n"
           "\n"
           "Database URLs: sqlite:PATH or postgresql://USER@HOST/DB (also postgresql:///DB?host=/socket/dir).\n"
           "Defaults: --listen 127.0.0.1:8080, --database sqlite:<data folder>/kelmora/kelmora-server.db,\n"
           "--token-ttl 3600, --idempotency-days 7. A listen address other than loopback requires TLS.\n";
}

Command parseCommandLine(int argc, const char *const *argv)
{
    // Leaves out the program name. argc must be at least 1, or the range would run backwards.
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command = "serve";
    std::size_t i = 0;
    // A first argument starting with "--" is an option, so the command stays "serve" and the loop
    // begins at that argument.
    if (!args.empty() && args[0].rfind("--", 0) != 0) {
        command = args[0];
        i = 1;
    }
    if (command != "serve" && command != "add-user" && command != "seed-demo" && command != "migrate")
        throw UsageError("unknown command '" + command + "'");

    ServeOptions serve;
    AddUserOptions addUser;
    SeedDemoOptions seed;
    MigrateOptions migrate;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h")
            return HelpRequest{};
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Takes the form --name=value. Only the first '=' splits, so a URL may hold more of them.
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // Call this at most once per option: without an inline value it moves i on to the
        // following argument and uses it up, whatever that looks like. "--database=" counts as
        // having a value, an empty one, and takes nothing further.
        auto next = [&]() -> std::string {
            if (hasValue)
                return value;
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            return args[++i];
        };
        const bool forServe = command == "serve";
        if (name == "--database") {
            const std::string url = next();
            // Every command knows this option, so all four structs get the URL and the one
            // returned is sure to have it.
            serve.databaseUrl = addUser.databaseUrl = seed.databaseUrl = migrate.databaseUrl = url;
        } else if (forServe && name == "--listen") {
            parseListen(next(), serve);
        } else if (forServe && name == "--tls-cert") {
            serve.tlsCert = next();
        } else if (forServe && name == "--tls-key") {
            serve.tlsKey = next();
        } else if (forServe && name == "--token-ttl") {
            serve.tokenTtlSeconds = parseNumber(next(), "--token-ttl", 1, 365LL * 24 * 3600);
        } else if (forServe && name == "--idempotency-days") {
            serve.idempotencyDays = parseNumber(next(), "--idempotency-days", 1, 3650);
        } else if (command == "add-user" && name == "--organization") {
            addUser.organization = next();
        } else if (command == "add-user" && name == "--username") {
            addUser.username = next();
        } else {
            // Options of other commands end here too, such as --listen after migrate.
            throw UsageError("unknown option '" + name + "' for " + command);
        }
    }

    if (command == "add-user") {
        // An option given with an empty value counts as missing.
        if (addUser.organization.empty() || addUser.username.empty())
            throw UsageError("add-user needs --organization NAME and --username NAME");
        if (addUser.databaseUrl.empty())
            addUser.databaseUrl = defaultDatabaseUrl();
        return addUser;
    }
    if (command == "migrate") {
        if (migrate.databaseUrl.empty())
            throw UsageError("migrate needs --database URL");
        return migrate;
    }
    if (command == "seed-demo") {
        if (seed.databaseUrl.empty())
            seed.databaseUrl = defaultDatabaseUrl();
        return seed;
    }
    // The two differ only when exactly one is given; both or neither pass.
    if (serve.tlsCert.empty() != serve.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key must be given together");
    if (serve.databaseUrl.empty())
        serve.databaseUrl = defaultDatabaseUrl();
    return serve;
}

std::string defaultDatabaseUrl()
{
    std::filesystem::path base;
    // A variable that is set but empty counts as unset, for HOME as well.
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::current_path();
    const auto folder = base / "kelmora";
    std::error_code error;
    // With the error code this does not throw, and the URL is returned even when the folder could
    // not be made.
    std::filesystem::create_directories(folder, error);
    return "sqlite:" + (folder / "kelmora-server.db").string();
}

bool isLoopbackHost(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace kelmora::server
