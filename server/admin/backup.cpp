/*
 * Copies a whole database out to one file and back in, for SQLite through the library's backup API
 * and for PostgreSQL by running pg_dump and pg_restore. Both public functions open the database
 * from its URL and then branch on whether that URL names a SQLite file. A backup is built in a
 * temporary file beside its destination and renamed over it as the last step, so a failure before
 * that leaves an earlier backup there untouched. A restore writes straight into the target, then
 * migrates the schema and checks the result.
 */
#include "admin/backup.h"

#include "storage/checks.h"
#include "storage/database.h"
#include "storage/migrate.h"
#include "storage/sqlite_database.h"
#include "util/process.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

namespace kelmora::server::admin {
namespace {

namespace fs = std::filesystem;

using Failure = std::runtime_error;

// Serves twice: as SQLite's own busy timeout on each connection openSqlite makes, and as the limit
// on the whole retry loop in copySqlite.
constexpr int kBusyTimeoutMs = 15000;

struct SqliteCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle openSqlite(const std::string &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, and that one must be closed too.
    // Taking ownership before rc is looked at covers the throw below; raw is null only when there
    // was no memory for the handle.
    SqliteHandle db(raw);
    if (rc != SQLITE_OK)
        throw Failure("cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    return db;
}

// Copies every page of `from` into `to` in one step: one read snapshot of
// `from`, one write transaction on `to`.
void copySqlite(sqlite3 *from, sqlite3 *to, const std::string &what)
{
    // An error of this call is stored in the destination connection, which is why the message is
    // read from `to` and not from `from`.
    sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup)
        throw Failure(what + ": " + sqlite3_errmsg(to));
    int rc = SQLITE_OK;
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    // -1 asks for all remaining pages in one call, so the read lock on the source is not given up
    // between batches. BUSY and LOCKED may pass, and the same backup object can be stepped again
    // after them; every other result, SQLITE_DONE included, ends the loop.
    while ((rc = sqlite3_backup_step(backup, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
        // The deadline is looked at only after a failed step, so at least one attempt is made. On
        // leaving here rc still holds BUSY or LOCKED and becomes the error thrown below.
        if (std::chrono::steady_clock::now() > giveUp)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Must come before the throws, because nothing else releases the backup object. If the copy
    // did not reach SQLITE_DONE, this also rolls back the write transaction on `to`.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE)
        throw Failure(what + ": " + sqlite3_errstr(rc));
    if (const int err = sqlite3_errcode(to); err != SQLITE_OK && err != SQLITE_DONE)
        throw Failure(what + ": " + sqlite3_errmsg(to));
}

// An SQL parameter cannot stand for a table name, so the name is pasted into the statement;
// callers must pass literals, never outside text.
std::int64_t countRows(db::Connection &connection, const char *table)
{
    const auto rows = connection.query(std::string("SELECT COUNT(*) FROM ") + table);
    return rows.empty() ? 0 : rows[0].integer(0);
}

BackupSummary summarize(db::Connection &connection)
{
    // The counts fill BackupSummary by position and share one type, so a changed order would still
    // compile but mislabel the numbers.
    return {countRows(connection, "organizations"), countRows(connection, "products"),
            countRows(connection, "customers"), countRows(connection, "sales")};
}

// Runs the database checks; throws naming every fault.
BackupSummary checkAndSummarize(db::Database &database, const std::string &what)
{
    auto connection = database.connect();
    const auto problems = db::consistencyProblems(*connection, database.kind());
    if (!problems.empty()) {
        std::string message = what + " fails the database checks:";
        for (const auto &problem : problems)
            message += "\n  " + problem;
        throw Failure(message);
    }
    return summarize(*connection);
}

// A new, empty file beside `target`, readable by its owner only; removed
// again unless released.
class TemporaryFile {
public:
    explicit TemporaryFile(const fs::path &target)
    {
        // A bare file name has no parent path, so the current folder stands in. Staying in the
        // target's own folder keeps the rename in moveTo on one filesystem.
        const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
        // For out/shop.db this gives out/.shop.db.partial-XXXXXX. mkstemp replaces the six X in
        // place, so the string must be writable and is copied to m_path only afterwards.
        std::string pattern = (folder / ("." + target.filename().string() + ".partial-XXXXXX")).string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0)
            throw Failure("cannot write in " + folder.string() + ": " + std::strerror(errno));
        ::close(fd);
        m_path = pattern;
    }
    ~TemporaryFile()
    {
        if (!m_path.empty()) {
            // The overload with an error code is used because a destructor must not throw, least
            // of all while another exception is on its way.
            std::error_code ignored;
            fs::remove(m_path, ignored);
        }
    }
    // Two objects with the same path would both try to remove the file, so copying is ruled out.
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    const std::string &path() const { return m_path; }

    // Flushes the file to disk and puts it in place of `target`.
    void moveTo(const fs::path &target)
    {
        // fsync works on the file and not on the descriptor that wrote it, so a fresh read-only
        // one will do. Flushing before the rename keeps the target name from pointing at contents
        // that a crash could still lose.
        const int fd = ::open(m_path.c_str(), O_RDONLY);
        if (fd < 0 || ::fsync(fd) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw Failure("cannot flush " + m_path + " to disk");
        }
        ::close(fd);
        std::error_code error;
        fs::rename(m_path, target, error);
        if (error)
            throw Failure("cannot put the backup at " + target.string() + ": " + error.message());
        // An empty path marks the file as handed over; without this the destructor would still try
        // to remove the temporary name.
        m_path.clear();
    }

private:
    std::string m_path;
};

// ---- SQLite ----

BackupSummary backupSqlite(const std::string &databasePath, const fs::path &output)
{
    std::error_code error;
    if (!fs::is_regular_file(databasePath, error))
        throw Failure("no SQLite database at " + databasePath);
    // fs::equivalent compares the identity of the files, not their spelling, so a relative path or
    // a link that leads to the database is caught too.
    if (fs::exists(output, error) && fs::equivalent(databasePath, output, error))
        throw Failure("the backup must not overwrite the database itself");

    // Declared before every connection to the copy, so it is destroyed after them, and a throw at
    // any later step removes the unfinished file.
    TemporaryFile copy(output);
    {
        // Opened for writing where allowed (nothing is written): the last
        // connection to close then removes the -wal and -shm files that
        // opening a WAL database makes, which a read-only one leaves behind.
        const bool writable = ::access(databasePath.c_str(), W_OK) == 0;
        SqliteHandle source = openSqlite(databasePath, writable ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY);
        SqliteHandle target = openSqlite(copy.path(), SQLITE_OPEN_READWRITE);
        copySqlite(source.get(), target.get(), "backup of " + databasePath);
    }
    // The copy is checked and counted, not the source, so the summary tells what the file really
    // contains even if the source has changed since.
    db::SqliteDatabase check(copy.path());
    const BackupSummary summary = checkAndSummarize(check, "the copy");
    {
        // One self-contained file: reading it later leaves no -wal or -shm
        // files beside it.
        SqliteHandle target = openSqlite(copy.path(), SQLITE_OPEN_READWRITE);
        // WAL mode is recorded in the database file itself and would stay with the copy. Switching
        // it off also brings any remaining WAL content into the main file.
        if (sqlite3_exec(target.get(), "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
            throw Failure("cannot finish the copy: " + std::string(sqlite3_errmsg(target.get())));
    }
    copy.moveTo(output);
    return summary;
}

bool sqliteHoldsData(db::Connection &connection)
{
    // The table is looked up first because counting rows in a missing table is an error; && stops
    // there for a brand-new file. Only organizations decides: a database with the schema but no
    // organisation counts as empty.
    return !connection.query("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'organizations'").empty()
        && countRows(connection, "organizations") > 0;
}

void restoreSqlite(const std::string &databasePath, const std::string &input, bool force)
{
    {
        // The backup must be sound before anything is replaced.
        SqliteHandle source = openSqlite(input, SQLITE_OPEN_READONLY);
        sqlite3_stmt *statement = nullptr;
        // quick_check answers the single row "ok" when it finds no fault, otherwise descriptions
        // of the faults. The chain stops at the first failure, so the column is read only when
        // there is a row.
        bool ok = sqlite3_prepare_v2(source.get(), "PRAGMA quick_check", -1, &statement, nullptr) == SQLITE_OK
               && sqlite3_step(statement) == SQLITE_ROW
               && std::string_view(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0))) == "ok";
        // The column text belongs to the statement, so the comparison above has to be done by now.
        // A null statement from a failed prepare is accepted here.
        sqlite3_finalize(statement);
        if (!ok)
            throw Failure(input + " is not a sound SQLite backup");
    }
    db::SqliteDatabase target(databasePath);
    if (!force && sqliteHoldsData(*target.connect()))
        throw Failure("the database " + databasePath
                      + " already holds data; restore into a new database, or give --force to replace it "
                        "(stop the servers first)");
    SqliteHandle source = openSqlite(input, SQLITE_OPEN_READONLY);
    SqliteHandle destination = openSqlite(databasePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Replaces the whole content and merges nothing: tables that existed only in the old database
    // are gone afterwards. The schema is then that of the backup until restoreDatabase migrates
    // it.
    copySqlite(source.get(), destination.get(), "restore into " + databasePath);
}

// ---- PostgreSQL ----

// The URL as a libpq keyword list without the password, and the password
// apart, so that it never stands on a command line (which other users of
// the machine can read).
struct PgTarget {
    std::string conninfo;
    // Has no value when the URL names no password or an empty one, and then PGPASSWORD is not
    // passed on.
    std::optional<std::string> password;

    std::vector<std::pair<std::string, std::string>> environment() const
    {
        if (!password)
            return {};
        return {{"PGPASSWORD", *password}};
    }
};

// Single quotes let a value contain spaces, and a backslash goes before each quote or backslash
// inside: a b'c becomes 'a b\'c'.
std::string quoteConninfoValue(const std::string &value)
{
    std::string quoted = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

PgTarget pgTarget(const std::string &url)
{
    char *error = nullptr;
    // Returns one entry for each option libpq knows, ended by a null keyword, with a null value
    // where the URL says nothing. User app on host db with database shop thus becomes user='app',
    // host='db' and dbname='shop', in libpq's own order.
    PQconninfoOption *options = PQconninfoParse(url.c_str(), &error);
    if (!options) {
        // The message is copied before PQfreemem releases it; error can still be null, for
        // instance when memory ran out.
        const std::string message = error ? error : "unreadable URL";
        PQfreemem(error);
        throw Failure("the PostgreSQL URL cannot be read: " + message);
    }
    PgTarget target;
    for (PQconninfoOption *option = options; option->keyword; ++option) {
        if (!option->val || !*option->val)
            continue;
        const std::string keyword = option->keyword;
        if (keyword == "password") {
            target.password = option->val;
            continue;
        }
        if (!target.conninfo.empty())
            target.conninfo += ' ';
        target.conninfo += keyword + "=" + quoteConninfoValue(option->val);
    }
    PQconninfoFree(options);
    return target;
}

void runOrFail(const std::vector<std::string> &arguments, const PgTarget &target)
{
    int code = 0;
    // Two failures are told apart: an exception from runProgram gets the package hint, while a
    // program that ran and ended with a nonzero code is reported with that code.
    try {
        code = runProgram(arguments, target.environment());
    } catch (const std::exception &error) {
        throw Failure(std::string(error.what()) + " (it comes with Debian's postgresql-client package)");
    }
    if (code != 0)
        throw Failure(arguments[0] + " failed (exit code " + std::to_string(code) + ")");
}

BackupSummary backupPostgres(db::Database &database, const std::string &url, const fs::path &output)
{
    const PgTarget target = pgTarget(url);
    TemporaryFile dump(output);
    // One snapshot of the whole database; custom format, read by pg_restore.
    runOrFail({"pg_dump", "--format=custom", "--no-owner", "--no-privileges", "--file=" + dump.path(),
               "--dbname=" + target.conninfo},
              target);
    // Reads back the archive's table of contents and discards it, so a file pg_restore cannot open
    // fails here, before it takes the place of an earlier backup.
    runOrFail({"pg_restore", "--list", "--file=/dev/null", dump.path()}, target);
    auto connection = database.connect();
    const BackupSummary summary = summarize(*connection);
    dump.moveTo(output);
    return summary;
}

void restorePostgres(db::Database &database, const std::string &url, const std::string &input, bool force)
{
    const PgTarget target = pgTarget(url);
    std::error_code error;
    if (!fs::is_regular_file(input, error))
        throw Failure("no backup file at " + input);
    // Any table in the public schema counts, even an empty one, which is stricter than the SQLite
    // test. The answer decides both the refusal and the need for --clean.
    bool holdsTables = false;
    {
        auto connection = database.connect();
        holdsTables = connection->query("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'")
                          .at(0)
                          .integer(0)
                    > 0;
    }
    if (holdsTables && !force)
        throw Failure("the database already holds tables; restore into a new, empty database, or give --force to "
                      "replace them (stop the servers first)");
    // With a single transaction a failed restore is rolled back as a whole, leaving the database
    // as it was.
    std::vector<std::string> arguments{"pg_restore", "--single-transaction", "--exit-on-error", "--no-owner",
                                       "--no-privileges"};
    // --clean drops the objects named in the archive before creating them again. --if-exists is
    // needed with it, since dropping an object the database lacks would otherwise be an error and
    // end the restore.
    if (holdsTables) {
        arguments.push_back("--clean");
        arguments.push_back("--if-exists");
    }
    arguments.push_back("--dbname=" + target.conninfo);
    arguments.push_back(input);
    runOrFail(arguments, target);
}

} // namespace

BackupSummary backupDatabase(const std::string &databaseUrl, const std::string &outputFile)
{
    auto database = db::openDatabase(databaseUrl);
    // A URL that yields no SQLite path is handled as PostgreSQL.
    if (const auto path = db::sqliteFilePath(databaseUrl))
        return backupSqlite(*path, outputFile);
    return backupPostgres(*database, databaseUrl, outputFile);
}

BackupSummary restoreDatabase(const std::string &databaseUrl, const std::string &inputFile, bool force)
{
    std::error_code error;
    // Tested before the database is opened, so a mistyped file name is reported without touching
    // the target.
    if (!fs::is_regular_file(inputFile, error))
        throw Failure("no backup file at " + inputFile);
    auto database = db::openDatabase(databaseUrl);
    if (const auto path = db::sqliteFilePath(databaseUrl))
        restoreSqlite(*path, inputFile, force);
    else
        restorePostgres(*database, databaseUrl, inputFile, force);
    // A backup of an older release is brought up to date like a database.
    db::migrate(*database->connect(), database->kind());
    // Runs after the migration so that the checks meet the current schema. The data is already in
    // place by now: a fault found here is reported, not undone.
    return checkAndSummarize(*database, "the restored database");
}

} // namespace kelmora::server::admin
