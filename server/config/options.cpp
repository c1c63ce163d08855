#include "config/options.h"

#include "config/config_file.h"
#include "util/text.h"

#include <algorithm>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace kelmora::server {
namespace {

std::int64_t parseNumber(const std::string &text, const std::string &option, std::int64_t min, std::int64_t max)
{
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value < min || value > max)
        throw UsageError(option + " needs a whole number from " + std::to_string(min) + " to " + std::to_string(max));
    return value;
}

void parseListen(const std::string &value, ServeOptions &options)
{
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

const char *helpText()
{
    return "Usage: kelmora-server [OPTION]...\n"
           "  or:  kelmora-server add-user --organization NAME --username NAME [OPTION]...\n"
           "  or:  kelmora-server seed-demo [OPTION]...\n"
           "  or:  kelmora-server migrate [OPTION]...\n"
           "  or:  kelmora-server backup --output FILE [OPTION]...\n"
           "  or:  kelmora-server restore --input FILE [--force] [OPTION]...\n"
           "Serve the Kelmora POS REST interface under /api/v1, or run one of its\n"
           "administration commands.\n"
           "\n"
           "Commands:\n"
           "  (none)           serve until SIGINT or SIGTERM; requests under way are finished\n"
           "  add-user         create a user (and its organisation when new); the password\n"
           "                   is read from standard input\n"
           "  seed-demo        fill an empty database with the demo shop \"Demo Shop\" and its\n"
           "                   user \"demo\" (password from KELMORA_DEMO_PASSWORD, or printed once)\n"
           "  migrate          bring the database's schema up to date (serving does this too)\n"
           "  backup           write a consistent copy of the database to FILE, also while the\n"
           "                   server runs: SQLite's online backup for sqlite: URLs, pg_dump's\n"
           "                   custom format for postgresql: URLs\n"
           "  restore          write a backup made by \"backup\" into the database; one that\n"
           "                   already holds data is replaced only with --force (stop the\n"
           "                   servers first)\n"
           "\n"
           "Options:\n"
           "  --config FILE    read settings from FILE (default /etc/kelmora/server.conf, read\n"
           "                   when it exists); the command line wins over the file\n"
           "  --database URL   sqlite:PATH or postgresql://USER@HOST/DB (also\n"
           "                   postgresql:///DB?host=/socket/dir); default\n"
           "                   sqlite:<data folder>/kelmora/kelmora-server.db\n"
           "  --listen HOST:PORT\n"
           "                   address to serve on (default 127.0.0.1:8080; port 0 picks a\n"
           "                   free port); an address other than loopback requires TLS\n"
           "  --tls-cert FILE  certificate chain (PEM) for HTTPS, with --tls-key\n"
           "  --tls-key FILE   private key (PEM) for HTTPS, with --tls-cert\n"
           "  --token-ttl SECONDS\n"
           "                   lifetime of a login token (default 3600)\n"
           "  --idempotency-days DAYS\n"
           "                   how long idempotency keys of requests are kept (default 7)\n"
           "  --trusted-proxy ADDRESS[,ADDRESS...]\n"
           "                   load balancers or reverse proxies in front: for requests from\n"
           "                   these addresses, the client is the last address in their\n"
           "                   X-Forwarded-For header (for the login limits); no one else's\n"
           "                   header is believed\n"
           "  --organization NAME\n"
           "                   add-user: the user's organisation (shop)\n"
           "  --username NAME  add-user: the new user's name\n"
           "  --output FILE    backup: the file to write (replaced only once the new copy\n"
           "                   is complete and checked)\n"
           "  --input FILE     restore: the backup to read\n"
           "  --force          restore: replace a database that already holds data\n"
           "  -h, --help       show this help and exit\n"
           "  --version        show the version and exit\n"
           "\n"
           "Configuration file:\n"
           "  One \"name = value\" per line, the names being the long options above without\n"
           "  their dashes (listen, database, tls-cert, tls-key, token-ttl,\n"
           "  idempotency-days, trusted-proxy); '#' starts a comment line. Settings that a\n"
           "  command does not take are ignored by it, so add-user, migrate, backup and\n"
           "  restore use the service's database.\n"
           "\n"
           "Exit status:\n"
           "  0 on success, 1 on a failure, 2 on a usage error.\n"
           "\n"
           "Examples:\n"
           "  kelmora-server --listen 127.0.0.1:8080 --database sqlite:/var/lib/kelmora/pos.db\n"
           "  kelmora-server backup --output /var/backups/kelmora/pos-2026-12-14.backup\n"
           "  kelmora-server restore --database sqlite:/var/lib/kelmora/pos.db --input pos.backup\n";
}

const char *usageHint() { return "Try 'kelmora-server --help' for more information.\n"; }

const char *versionText() { return "kelmora-server " KELMORA_VERSION "\n"; }

namespace {

enum class Takes { Value, Nothing };

// Every option: what it takes, which commands take it, and whether the
// settings file may set it.
struct OptionSpec {
    const char *name;
    Takes takes;
    std::vector<std::string_view> commands;
    bool inFile;
};

const std::vector<OptionSpec> &optionSpecs()
{
    static const std::vector<OptionSpec> specs{
        {"--config", Takes::Value, {"serve", "add-user", "seed-demo", "migrate", "backup", "restore"}, false},
        {"--database", Takes::Value, {"serve", "add-user", "seed-demo", "migrate", "backup", "restore"}, true},
        {"--listen", Takes::Value, {"serve"}, true},
        {"--tls-cert", Takes::Value, {"serve"}, true},
        {"--tls-key", Takes::Value, {"serve"}, true},
        {"--token-ttl", Takes::Value, {"serve"}, true},
        {"--trusted-proxy", Takes::Value, {"serve"}, true},
        {"--idempotency-days", Takes::Value, {"serve"}, true},
        {"--organization", Takes::Value, {"add-user"}, false},
        {"--username", Takes::Value, {"add-user"}, false},
        {"--output", Takes::Value, {"backup"}, false},
        {"--input", Takes::Value, {"restore"}, false},
        {"--force", Takes::Nothing, {"restore"}, false},
    };
    return specs;
}

const OptionSpec *findSpec(std::string_view name)
{
    for (const auto &spec : optionSpecs()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

bool takenBy(const OptionSpec &spec, std::string_view command)
{
    return std::find(spec.commands.begin(), spec.commands.end(), command) != spec.commands.end();
}

struct Setting {
    std::string name; // with the dashes
    std::string value;
};

// The settings file's entries that this command takes, as options.
std::vector<Setting> settingsFromFile(const std::string &path, const std::string &command)
{
    std::vector<Setting> settings;
    for (const auto &entry : readConfigFile(path)) {
        const std::string name = "--" + entry.name;
        const OptionSpec *spec = findSpec(name);
        if (!spec)
            throw UsageError(entry.origin + ": unknown setting '" + entry.name + "'");
        if (!spec->inFile)
            throw UsageError(entry.origin + ": '" + entry.name + "' is given on the command line only");
        if (takenBy(*spec, command))
            settings.push_back({name, entry.value});
    }
    return settings;
}

} // namespace

Command parseCommandLine(int argc, const char *const *argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string command = "serve";
    std::size_t i = 0;
    if (!args.empty() && args[0].rfind("-", 0) != 0) {
        command = args[0];
        i = 1;
    }
    if (command != "serve" && command != "add-user" && command != "seed-demo" && command != "migrate"
        && command != "backup" && command != "restore")
        throw UsageError("unknown command '" + command + "'");

    // The command line first, to find --config; applied after the file.
    std::vector<Setting> given;
    std::optional<std::string> configPath;
    for (; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--help" || arg == "-h")
            return HelpRequest{};
        if (arg == "--version")
            return VersionRequest{};
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        if (const auto eq = arg.find('='); eq != std::string::npos && arg.rfind("--", 0) == 0) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        const OptionSpec *spec = findSpec(name);
        if (!spec || !takenBy(*spec, command))
            throw UsageError("unknown option '" + name + "' for " + command);
        if (spec->takes == Takes::Nothing) {
            if (hasValue)
                throw UsageError(name + " takes no value");
        } else if (!hasValue) {
            if (i + 1 >= args.size())
                throw UsageError(name + " needs a value");
            value = args[++i];
        }
        if (name == "--config")
            configPath = value;
        else
            given.push_back({name, value});
    }

    std::vector<Setting> settings;
    if (configPath) {
        settings = settingsFromFile(*configPath, command);
    } else if (std::error_code error; std::filesystem::exists(kDefaultConfigPath, error)) {
        settings = settingsFromFile(kDefaultConfigPath, command);
    }
    settings.insert(settings.end(), given.begin(), given.end());

    ServeOptions serve;
    AddUserOptions addUser;
    SeedDemoOptions seed;
    MigrateOptions migrate;
    BackupOptions backup;
    RestoreOptions restore;
    for (const auto &[name, value] : settings) {
        if (name == "--database") {
            serve.databaseUrl = addUser.databaseUrl = seed.databaseUrl = migrate.databaseUrl = backup.databaseUrl =
                restore.databaseUrl = value;
        } else if (name == "--listen") {
            parseListen(value, serve);
        } else if (name == "--tls-cert") {
            serve.tlsCert = value;
        } else if (name == "--tls-key") {
            serve.tlsKey = value;
        } else if (name == "--token-ttl") {
            serve.tokenTtlSeconds = parseNumber(value, "--token-ttl", 1, 365LL * 24 * 3600);
        } else if (name == "--idempotency-days") {
            serve.idempotencyDays = parseNumber(value, "--idempotency-days", 1, 3650);
        } else if (name == "--trusted-proxy") {
            serve.trustedProxies.clear();
            std::size_t start = 0;
            while (start <= value.size()) {
                const auto comma = std::min(value.find(',', start), value.size());
                if (const std::string address = text::trim(value.substr(start, comma - start)); !address.empty())
                    serve.trustedProxies.push_back(address);
                start = comma + 1;
            }
        } else if (name == "--organization") {
            addUser.organization = value;
        } else if (name == "--username") {
            addUser.username = value;
        } else if (name == "--output") {
            backup.outputFile = value;
        } else if (name == "--input") {
            restore.inputFile = value;
        } else if (name == "--force") {
            restore.force = true;
        }
    }

    if (command == "add-user") {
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
    if (command == "backup") {
        if (backup.outputFile.empty())
            throw UsageError("backup needs --output FILE");
        if (backup.databaseUrl.empty())
            backup.databaseUrl = defaultDatabaseUrl();
        return backup;
    }
    if (command == "restore") {
        if (restore.inputFile.empty())
            throw UsageError("restore needs --input FILE");
        if (restore.databaseUrl.empty())
            restore.databaseUrl = defaultDatabaseUrl();
        return restore;
    }
    if (serve.tlsCert.empty() != serve.tlsKey.empty())
        throw UsageError("--tls-cert and --tls-key must be given together");
    if (serve.databaseUrl.empty())
        serve.databaseUrl = defaultDatabaseUrl();
    return serve;
}

std::string defaultDatabaseUrl()
{
    std::filesystem::path base;
    if (const char *xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        base = xdg;
    else if (const char *home = std::getenv("HOME"); home && *home)
        base = std::filesystem::path(home) / ".local" / "share";
    else
        base = std::filesystem::current_path();
    const auto folder = base / "kelmora";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    return "sqlite:" + (folder / "kelmora-server.db").string();
}

bool isLoopbackHost(const std::string &host)
{
    return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

} // namespace kelmora::server
