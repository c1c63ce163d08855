#include "storage/sqlite_database.h"

#include <sqlite3.h>

#include <unordered_map>

namespace kelmora::server::db {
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
    SqliteConnection(const std::string &path, std::shared_ptr<std::mutex> writeLock)
        : m_writeLock(std::move(writeLock)), m_writing(*m_writeLock, std::defer_lock)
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
        try {
            executeScript("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON;");
        } catch (...) {
            sqlite3_close(m_db);
            m_db = nullptr;
            throw;
        }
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
            executeScript("BEGIN IMMEDIATE");
        } catch (...) {
            m_writing.unlock();
            throw;
        }
    }

    void commit() override
    {
        executeScript("COMMIT");
        endTurn();
    }

    void rollback() override
    {
        try {
            if (!sqlite3_get_autocommit(m_db))
                executeScript("ROLLBACK");
        } catch (...) {
            endTurn();
            throw;
        }
        endTurn();
    }

private:
    void endTurn()
    {
        if (m_writing.owns_lock())
            m_writing.unlock();
    }

    sqlite3_stmt *prepare(std::string_view sql, const Params &params)
    {
        const std::string key(sql);
        sqlite3_stmt *statement = nullptr;
        if (auto it = m_statements.find(key); it != m_statements.end()) {
            statement = it->second;
        } else {
            const std::string text = toSqlitePlaceholders(sql);
            if (sqlite3_prepare_v3(m_db, text.c_str(), static_cast<int>(text.size()),
                                   SQLITE_PREPARE_PERSISTENT, &statement, nullptr)
                != SQLITE_OK)
                throw Error(std::string("SQLite prepare: ") + sqlite3_errmsg(m_db));
            m_statements.emplace(key, statement);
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
    std::unordered_map<std::string, sqlite3_stmt *> m_statements;
    std::shared_ptr<std::mutex> m_writeLock;
    // Held from BEGIN IMMEDIATE to COMMIT or ROLLBACK.
    std::unique_lock<std::mutex> m_writing;
};

} // namespace

SqliteDatabase::SqliteDatabase(std::string path) : m_path(std::move(path)) {}

std::unique_ptr<Connection> SqliteDatabase::connect()
{
    return std::make_unique<SqliteConnection>(m_path, m_writeLock);
}

} // namespace kelmora::server::db
