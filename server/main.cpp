// kelmora-server: serves the Kelmora POS REST interface, or runs one of its
// administration commands (add-user, seed-demo, migrate, backup, restore).
#include "admin/backup.h"
#include "admin/seed_demo.h"
#include "admin/users.h"
#include "auth/login_throttle.h"
#include "config/options.h"
#include "http/idempotency.h"
#include "http/server_app.h"
#include "storage/database.h"
#include "storage/migrate.h"
#include "util/log.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <pthread.h>
#include <string>
#include <thread>

using namespace kelmora::server;

namespace {


// Opens the database and brings its schema up to date, logging each step.
std::unique_ptr<db::Database> openReadyDatabase(const std::string &url)
{
    // The connection used for migrating is closed on return; only the database goes to the caller,
    // which opens its own. An exception from any step leaves through main's handlers, so no
    // command goes on with a schema that is behind.
    auto database = db::openDatabase(url);
    auto connection = database->connect();
    db::migrate(*connection, database->kind(), [](const db::Migration &step) {
        logLine("Applied migration " + std::to_string(step.number) + ": " + step.name);
    });
    return database;
}

// One line from standard input, without echo when it is a terminal.
std::string readPassword()
{
    // When input is piped or comes from a file there is no prompt and no terminal state to change;
    // the line is simply read.
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::cerr << "Password: " << std::flush;
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        // Only ECHO is cleared, so line editing such as backspace still works while typing.
        quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        // The Enter that ended the password was not echoed, so the line break is written here.
        std::cerr << '\n';
    }
    // getline drops only the '\n': a line "secret\r\n" arrives as "secret\r" and would otherwise
    // give a different password.
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return password;
}

int serve(const ServeOptions &options)
{
    // Checked before the database is opened, so a refused start applies no migration.
    if (!isLoopbackHost(options.host) && options.tlsCert.empty()) {
        std::cerr << "kelmora-server: refusing to listen on " << options.host
                  << " without TLS: bearer tokens must not cross a network in clear text.\n"
                     "Give --tls-cert FILE --tls-key FILE, or listen on 127.0.0.1.\n";
        return 2;
    }

    // SIGINT and SIGTERM are taken by one thread that stops the server;
    // every other thread (the workers included) never sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // A new thread inherits its creator's signal mask, so this has to come before anything below
    // starts one; a thread created earlier could still be ended by SIGTERM's default action.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // Writing to a connection the peer has closed then fails with EPIPE instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    // The order of these locals matters: each is handed references to earlier ones, and they are
    // destroyed in reverse, the database last. With 4 cores the pool holds 4 + 8 = 12 connections
    // where writes are grouped, and 16 + 8 = 24 where they are not.
    auto database = openReadyDatabase(options.databaseUrl);
    // A connection for every reader and writer thread: a read never waits
    // for the connection of a write waiting for a commit.
    db::ConnectionPool pool(*database, http::ServerApp::writerThreads(*database) + http::ServerApp::readerThreads());
    http::IdempotencyPruner pruner(pool, options.idempotencyDays);
    // The counts live in the database, shared by every server on it.
    LoginThrottle throttle(*database);
    http::ServerApp app(options, pool, throttle);
    // Binding comes before the signal thread exists: if it throws, no joinable std::thread is
    // destroyed on the way out, which would call std::terminate.
    const int port = app.bind();

    std::thread signalWaiter([&app, &stopSignals] {
        int signal = 0;
        // A signal sent during start-up stays pending while blocked and is taken here. stop() runs
        // on an ordinary thread, not in a signal handler, so it may lock and allocate.
        sigwait(&stopSignals, &signal);
        app.stop();
    });

    const bool tls = !options.tlsCert.empty();
    const bool ipv6 = options.host.find(':') != std::string::npos;
    std::cout << "kelmora-server listening on " << (tls ? "https://" : "http://") << (ipv6 ? "[" : "")
              << options.host << (ipv6 ? "]" : "") << ":" << port << std::endl;
    const bool ok = app.run();

    // Wake the signal thread if the server ended on its own.
    pthread_kill(signalWaiter.native_handle(), SIGTERM);
    // The thread holds references to app and stopSignals, so it must end before they go out of
    // scope.
    signalWaiter.join();
    logLine("kelmora-server stopped");
    return ok ? 0 : 1;
}

int addUser(const AddUserOptions &options)
{
    // Read before the database is opened, so no connection is held while someone types.
    const std::string password = readPassword();
    auto database = openReadyDatabase(options.databaseUrl);
    auto connection = database->connect();
    const std::string id = admin::addUser(*connection, options.organization, options.username, password);
    std::cout << "Created user " << options.username << " (" << id << ") in " << options.organization << std::endl;
    return 0;
}

int migrateDatabase(const MigrateOptions &options)
{
    // Opened without openReadyDatabase so that the steps go to standard output as this command's
    // result, not to the log.
    auto database = db::openDatabase(options.databaseUrl);
    auto connection = database->connect();
    db::migrate(*connection, database->kind(), [](const db::Migration &step) {
        std::cout << "Applied migration " << step.number << ": " << step.name << std::endl;
    });
    std::cout << "The database is at schema version " << db::schemaVersion(*connection) << "." << std::endl;
    return 0;
}

int seedDemo(const SeedDemoOptions &options)
{
    std::string password;
    bool generated = false;
    // A variable that is set but empty counts as not given.
    if (const char *given = std::getenv("KELMORA_DEMO_PASSWORD"); given && *given) {
        password = given;
    } else {
        // 9 bytes encode to exactly 12 base64 characters; the buffer has 13, as the macro counts
        // the closing NUL.
        unsigned char bytes[9];
        randombytes_buf(bytes, sizeof bytes);
        char encoded[sodium_base64_ENCODED_LEN(sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
        sodium_bin2base64(encoded, sizeof encoded, bytes, sizeof bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
        password = encoded;
        generated = true;
    }
    auto database = openReadyDatabase(options.databaseUrl);
    auto connection = database->connect();
    // A refusal still exits with 0, so the command can be repeated; a password generated above is
    // then dropped unprinted.
    if (!admin::seedDemo(*connection, password)) {
        std::cout << "The database is not empty; nothing was added." << std::endl;
        return 0;
    }
    std::cout << "Created the demo shop \"Demo Shop\" with the user \"demo\"." << std::endl;
    if (generated)
        std::cout << "Password of \"demo\" (shown only this once): " << password << std::endl;
    return 0;
}

void printSummary(const admin::BackupSummary &summary)
{
    std::cout << summary.organizations << " organisations, " << summary.products << " products, "
              << summary.customers << " customers, " << summary.sales << " sales." << std::endl;
}

int backup(const BackupOptions &options)
{
    // Nothing is printed until the backup has returned, so a failure leaves no success line
    // behind.
    const auto summary = admin::backupDatabase(options.databaseUrl, options.outputFile);
    std::cout << "Backup written to " << options.outputFile << ": ";
    printSummary(summary);
    return 0;
}

int restore(const RestoreOptions &options)
{
    const auto summary = admin::restoreDatabase(options.databaseUrl, options.inputFile, options.force);
    std::cout << "Restored " << options.inputFile << ": ";
    printSummary(summary);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Comes before any command because libsodium must be initialised before use; a result of 1
    // means it already was, so only negative values are failures.
    if (sodium_init() < 0) {
        std::cerr << "kelmora-server: libsodium could not start\n";
        return 1;
    }
    try {
        const Command command = parseCommandLine(argc, argv);
        if (std::holds_alternative<HelpRequest>(command)) {
            std::cout << helpText();
            return 0;
        }
        if (std::holds_alternative<VersionRequest>(command)) {
            std::cout << versionText();
            return 0;
        }
        if (const auto *options = std::get_if<AddUserOptions>(&command))
            return addUser(*options);
        if (const auto *options = std::get_if<SeedDemoOptions>(&command))
            return seedDemo(*options);
        if (const auto *options = std::get_if<BackupOptions>(&command))
            return backup(*options);
        if (const auto *options = std::get_if<RestoreOptions>(&command))
            return restore(*options);
        if (const auto *options = std::get_if<MigrateOptions>(&command))
            return migrateDatabase(*options);
        // The one alternative left. A command type added without a branch above would make
        // std::get throw, which ends below with status 1.
        return serve(std::get<ServeOptions>(command));
    } catch (const UsageError &error) {
        // Usage mistakes exit with 2, failures while running with 1, so scripts can tell them
        // apart.
        std::cerr << "kelmora-server: " << error.what() << '\n' << usageHint();
        return 2;
    } catch (const std::exception &error) {
        std::cerr << "kelmora-server: " << error.what() << '\n';
        return 1;
    }
}
