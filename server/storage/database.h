#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelmora::server::db {

// A bound parameter: SQL NULL, an integer or a text.
using Value = std::variant<std::monostate, std::int64_t, std::string>;
using Params = std::vector<Value>;

// One result row; every column as text (NULL as nothing).
class Row {
public:
    explicit Row(std::vector<std::optional<std::string>> columns) : m_columns(std::move(columns)) {}
    const std::optional<std::string> &at(std::size_t i) const { return m_columns.at(i); }
    std::string text(std::size_t i) const { return m_columns.at(i).value_or(std::string()); }
    std::int64_t integer(std::size_t i) const;
    bool isNull(std::size_t i) const { return !m_columns.at(i).has_value(); }

private:
    std::vector<std::optional<std::string>> m_columns;
};

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A unique or foreign-key rule refused the change.
class ConstraintError : public Error {
public:
    using Error::Error;
};

enum class Kind { Sqlite, Postgres };

class WriteGroups;

// One connection to the database. Statements are written once for both
// back ends, with $1, $2, ... placeholders; values are always bound.
class Connection {
public:
    virtual ~Connection() = default;
    virtual std::vector<Row> query(std::string_view sql, const Params &params = {}) = 0;
    // Number of rows changed.
    virtual std::int64_t execute(std::string_view sql, const Params &params = {}) = 0;
    // Several statements without parameters (schema set-up).
    virtual void executeScript(std::string_view sql) = 0;
    // Starts a transaction that may write: it takes the write lock at once
    // where the back end has one, so read-then-write never deadlocks.
    virtual void beginWrite() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // False once the link to the server is lost; the pool then drops it.
    virtual bool healthy() const { return true; }
    virtual Kind kind() const = 0;
};

// Opens connections to one database named by a URL: "sqlite:PATH" or
// "postgresql://..." (also "postgres://...").
class Database {
public:
    virtual ~Database() = default;
    virtual Kind kind() const = 0;
    virtual std::unique_ptr<Connection> connect() = 0;
    // Where writes are grouped into shared transactions (a database with
    // one write lock), or nothing where each write has its own.
    virtual WriteGroups *writeGroups() { return nullptr; }
};

std::unique_ptr<Database> openDatabase(const std::string &url);

// The file named by a "sqlite:" URL, or nothing for another kind of URL.
std::optional<std::string> sqliteFilePath(const std::string &url);

// Rolls back unless committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection &connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;
    void commit();

private:
    Connection &m_connection;
    bool m_done = false;
};

// A fixed set of connections shared by the request threads.
class ConnectionPool {
public:
    ConnectionPool(Database &database, std::size_t size);

    class Lease {
    public:
        Lease(ConnectionPool &pool, std::unique_ptr<Connection> connection)
            : m_pool(&pool), m_connection(std::move(connection)) {}
        Lease(Lease &&other) noexcept
            : m_pool(std::exchange(other.m_pool, nullptr)), m_connection(std::move(other.m_connection)) {}
        Lease &operator=(Lease &&) = delete;
        ~Lease();
        Connection &operator*() const { return *m_connection; }
        Connection *operator->() const { return m_connection.get(); }

    private:
        ConnectionPool *m_pool;
        std::unique_ptr<Connection> m_connection;
    };

    Lease acquire();
    Database &database() const { return m_database; }

private:
    void release(std::unique_ptr<Connection> connection);

    Database &m_database;
    std::size_t m_capacity;
    std::size_t m_opened = 0;
    std::vector<std::unique_ptr<Connection>> m_idle;
    std::mutex m_mutex;
    std::condition_variable m_available;
};

} // namespace kelmora::server::db
