#include "storage/sqlite_database.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <thread>
#include <unordered_map>

namespace kelmora::server::db {

// SQLite's own checkpoint runs inside the commit that passes 1,000 pages
// of log, under the write lock: every few hundred sales one waited for it.
// Here commits only tell this thread how long the log is: at every kPassive
// pages more of it (1,000, 2,000, ...) it copies what it can without
// waiting for anyone (readers and writers go on); copying at every commit
// past kPassive cost a copy with its syncs at every commit, of pages that
// the next commits wrote again (about a seventh of a sale's CPU time).
// From kRestart pages it also holds this process's write
// turn for a moment, until the readers have moved past the log, so that
// the next writer starts the log again from its beginning (under steady
// reading it would otherwise grow without end). Should the thread fall
// behind, a writer at kWriterFallback pages copies on its own.
class WalCheckpoints {
public:
    static constexpr int kPassive = 1000;
    static constexpr int kRestart = 4000;
    static constexpr int kWriterFallback = 20000;

    WalCheckpoints(std::string path, std::shared_ptr<std::mutex> writeLock)
        : m_path(std::move(path)), m_writeLock(std::move(writeLock)), m_thread([this] { work(); })
    {
    }

    ~WalCheckpoints()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_one();
        m_thread.join();
        sqlite3_close(m_db);
    }

    WalCheckpoints(const WalCheckpoints &) = delete;
    WalCheckpoints &operator=(const WalCheckpoints &) = delete;

    // The hook every connection calls after each commit.
    static int onCommit(void *self, sqlite3 *db, const char *, int pages)
    {
        if (pages >= kWriterFallback) {
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        } else if (pages >= kPassive) {
            auto &checkpoints = *static_cast<WalCheckpoints *>(self);
            bool wake = false;
            {
                std::lock_guard lock(checkpoints.m_mutex);
                // A shorter log has started again from its beginning.
                if (pages < checkpoints.m_askedAt)
                    checkpoints.m_askedAt = 0;
                if (pages >= kRestart || pages - checkpoints.m_askedAt >= kPassive) {
                    checkpoints.m_pages = pages;
                    checkpoints.m_askedAt = pages;
                    wake = true;
                }
            }
            if (wake)
                checkpoints.m_wake.notify_one();
        }
        return SQLITE_OK;
    }

private:
    void work()
    {
        std::unique_lock lock(m_mutex);
        while (true) {
            m_wake.wait(lock, [this] { return m_stopping || m_pages > 0; });
            if (m_stopping)
                return;
            const int pages = std::exchange(m_pages, 0);
            lock.unlock();
            checkpoint(pages >= kRestart);
            lock.lock();
        }
    }

    void checkpoint(bool restart)
    {
        if (!m_db) {
            if (sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
                != SQLITE_OK) {
                sqlite3_close(m_db);
                m_db = nullptr;
                return;
            }
            // Waits for readers in short steps (SQLite's own busy time-out
            // sleeps in steps of up to 100 ms), for at most about a second.
            sqlite3_busy_handler(
                m_db,
                [](void *, int tries) {
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    return tries < 10000 ? 1 : 0;
                },
                nullptr);
            // Opens the log (a connection that has read nothing yet has no
            // log to copy).
            if (sqlite3_exec(m_db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
                sqlite3_close(m_db);
                m_db = nullptr;
                return;
            }
        }
        if (!restart) {
            sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
            return;
        }
        std::lock_guard turn(*m_writeLock);
        sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    }

    std::string m_path;
    std::shared_ptr<std::mutex> m_writeLock;
    sqlite3 *m_db = nullptr; // opened by the thread when first needed
    std::mutex m_mutex;
    std::condition_variable m_wake;
    int m_pages = 0;
    int m_askedAt = 0; // the log's length when a copy was last asked for
    bool m_stopping = false;
    std::thread m_thread;
};

namespace {

constexpr int kBusyTimeoutMs = 15000;

// "$12" placeholders become SQLite's "?12".
std::string toSqlitePlaceholders(std::string_view sql)
{
    std::string out(sql);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '$' && out[i + 1] >= '0' && out[i + 1] <= '9')
            out[i] = '?';
    }
    return out;
}

class SqliteConnection : public Connection {
public:
    SqliteConnection(const std::string &path, std::shared_ptr<std::mutex> writeLock,
                     std::shared_ptr<WalCheckpoints> checkpoints)
        : m_writeLock(std::move(writeLock)), m_writing(*m_writeLock, std::defer_lock),
          m_checkpoints(std::move(checkpoints))
    {
        const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
        if (sqlite3_open_v2(path.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            m_db = nullptr;
            throw Error("cannot open the SQLite database: " + message);
        }
        // The time-out must be in place before WAL is switched on, or
        // connections opened at the same moment fail with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, kBusyTimeoutMs);
        // Plans never depend on the values bound: otherwise every statement
        // with a bound LIKE pattern (the product and customer searches) is
        // compiled again at each run. The patterns start with "%", so the
        // value could not have changed the plan anyway.
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_ENABLE_QPSG, 1, nullptr);
        // FULL: a commit is on the disk before the answer that reports it
        // leaves (the till lets its copy of a sale go on that answer). With
        // WAL that is one sync of the log per commit, shared by a whole
        // group of sales (write_groups.h). Temporary storage in memory: each
        // write of a group runs in a savepoint, which keeps the pages it
        // changes first in a sub-journal, a temporary file by default (about
        // half of a sale's writes to files).
        try {
            executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON; "
                          "PRAGMA temp_store=MEMORY;");
        } catch (...) {
            sqlite3_close(m_db);
            m_db = nullptr;
            throw;
        }
        // In place of SQLite's own checkpoints.
        sqlite3_wal_hook(m_db, &WalCheckpoints::onCommit, m_checkpoints.get());
    }

    ~SqliteConnection() override
    {
        for (auto &[sql, statement] : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }

    std::vector<Row> query(std::string_view sql, const Params &params) override
    {
        sqlite3_stmt *statement = prepare(sql, params);
        std::vector<Row> rows;
        const int columns = sqlite3_column_count(statement);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            std::vector<std::optional<std::string>> values;
            values.reserve(static_cast<std::size_t>(columns));
            for (int i = 0; i < columns; ++i) {
                if (sqlite3_column_type(statement, i) == SQLITE_NULL) {
                    values.emplace_back(std::nullopt);
                } else {
                    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    const int size = sqlite3_column_bytes(statement, i);
                    values.emplace_back(std::string(text, static_cast<std::size_t>(size)));
                }
            }
            rows.emplace_back(std::move(values));
        }
        finish(statement, rc);
        return rows;
    }

    std::int64_t execute(std::string_view sql, const Params &params) override
    {
        // A write outside a transaction takes its turn like one.
        std::unique_lock<std::mutex> turn(*m_writeLock, std::defer_lock);
        if (!m_writing.owns_lock())
            turn.lock();
        sqlite3_stmt *statement = prepare(sql, params);
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        finish(statement, rc);
        return sqlite3_changes64(m_db);
    }

    void executeScript(std::string_view sql) override
    {
        char *message = nullptr;
        const std::string text(sql);
        if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string error = message ? message : sqlite3_errmsg(m_db);
            sqlite3_free(message);
            throw Error("SQLite: " + error);
        }
    }

    Kind kind() const override { return Kind::Sqlite; }

    void beginWrite() override
    {
        m_writing.lock();
        try {
            run("BEGIN IMMEDIATE");
        } catch (...) {
            m_writing.unlock();
            throw;
        }
    }

    void commit() override
    {
        run("COMMIT");
        endTurn();
    }

    void rollback() override
    {
        try {
            if (!sqlite3_get_autocommit(m_db))
                run("ROLLBACK");
        } catch (...) {
            endTurn();
            throw;
        }
        endTurn();
    }

private:
    // A statement without parameters or rows, kept prepared like the others.
    void run(std::string_view sql)
    {
        sqlite3_stmt *statement = prepare(sql, {});
        finish(statement, sqlite3_step(statement));
    }

    void endTurn()
    {
        if (m_writing.owns_lock())
            m_writing.unlock();
    }

    sqlite3_stmt *prepare(std::string_view sql, const Params &params)
    {
        sqlite3_stmt *statement = nullptr;
        if (auto it = m_statements.find(sql); it != m_statements.end()) {
            statement = it->second;
        } else {
            const std::string text = toSqlitePlaceholders(sql);
            if (sqlite3_prepare_v3(m_db, text.c_str(), static_cast<int>(text.size()),
                                   SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
                != SQLITE_OK)
                throw Error(std::string("SQLite prepare: ") + sqlite3_errmsg(m_db));
            m_statements.emplace(std::string(sql), statement);
        }
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        for (std::size_t i = 0; i < params.size(); ++i) {
            const int index = static_cast<int>(i + 1);
            int rc = SQLITE_OK;
            if (const auto *number = std::get_if<std::int64_t>(&params[i]))
                rc = sqlite3_bind_int64(statement, index, *number);
            else if (const auto *text = std::get_if<std::string>(&params[i]))
                rc = sqlite3_bind_text64(statement, index, text->data(), text->size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8);
            else
                rc = sqlite3_bind_null(statement, index);
            if (rc != SQLITE_OK)
                throw Error(std::string("SQLite bind: ") + sqlite3_errmsg(m_db));
        }
        return statement;
    }

    void finish(sqlite3_stmt *statement, int rc)
    {
        if (rc == SQLITE_DONE) {
            sqlite3_reset(statement);
            return;
        }
        const std::string message = sqlite3_errmsg(m_db);
        sqlite3_reset(statement);
        if ((rc & 0xff) == SQLITE_CONSTRAINT)
            throw ConstraintError("SQLite: " + message);
        throw Error("SQLite: " + message);
    }

    sqlite3 *m_db = nullptr;
    // Found by the text as given, without a copy of it.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, sqlite3_stmt *, TextHash, std::equal_to<>> m_statements;
    std::shared_ptr<std::mutex> m_writeLock;
    // Held from BEGIN IMMEDIATE to COMMIT or ROLLBACK.
    std::unique_lock<std::mutex> m_writing;
    std::shared_ptr<WalCheckpoints> m_checkpoints;
};

} // namespace

SqliteDatabase::SqliteDatabase(std::string path)
    : m_path(std::move(path)), m_checkpoints(std::make_shared<WalCheckpoints>(m_path, m_writeLock)),
      m_writeGroups([this] { return connect(); })
{
    // Before SQLite's first use in the process (nothing here opens a
    // connection before this): no count of the memory SQLite holds, which
    // nothing reads and which takes a process-wide mutex at every
    // allocation and free of every connection (an eighth of the groups'
    // thread's time under a sale load).
    static const bool configured = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)configured;
}

SqliteDatabase::~SqliteDatabase() = default;

std::unique_ptr<Connection> SqliteDatabase::connect()
{
    return std::make_unique<SqliteConnection>(m_path, m_writeLock, m_checkpoints);
}

} // namespace kelmora::server::db
