/*
 * Holds what both back ends share: choosing one from the URL, reading integers, guarding
 * transactions and pooling connections. ConnectionPool::acquire hands out a Lease whose destructor
 * returns the connection through release, and both keep m_opened and m_idle in step under m_mutex.
 * A pool must outlive its leases, and the Database its pool.
 */
#include "storage/database.h"

#include "storage/postgres_database.h"
#include "storage/sqlite_database.h"

#include <charconv>

namespace kelmora::server::db {

std::int64_t Row::integer(std::size_t i) const
{
    const auto &value = m_columns.at(i);
    if (!value)
        return 0;
    std::int64_t result = 0;
    const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), result);
    // The whole text must be used up: "12abc" stops after the 2 and is refused, as are an empty
    // text and a number beyond 64 bits.
    if (ec != std::errc() || ptr != value->data() + value->size())
        throw Error("column " + std::to_string(i) + " is not an integer");
    return result;
}

std::optional<std::string> sqliteFilePath(const std::string &url)
{
    if (url.rfind("sqlite:", 0) != 0)
        return std::nullopt;
    std::string path = url.substr(7);
    if (path.rfind("//", 0) == 0)
        path = path.substr(2);
    if (path.empty())
        throw Error("the sqlite: database URL names no file");
    return path;
}

std::unique_ptr<Database> openDatabase(const std::string &url)
{
    if (const auto path = sqliteFilePath(url))
        return std::make_unique<SqliteDatabase>(*path);
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0
        || url.rfind("postgresql:", 0) == 0)
        return std::make_unique<PostgresDatabase>(url);
    throw Error("unsupported database URL (use sqlite:PATH or postgresql://...)");
}

WriteTransaction::WriteTransaction(Connection &connection) : m_connection(connection)
{
    m_connection.beginWrite();
}

WriteTransaction::~WriteTransaction()
{
    if (!m_done) {
        try {
            m_connection.rollback();
        } catch (...) {
            // The connection is dropped by its owner if it is broken.
        }
    }
}

void WriteTransaction::commit()
{
    m_connection.commit();
    // Set only after commit() returns, so a commit that throws is still rolled back by the
    // destructor.
    m_done = true;
}

ConnectionPool::ConnectionPool(Database &database, std::size_t size)
    : m_database(database), m_capacity(size == 0 ? 1 : size)
{
}

ConnectionPool::Lease ConnectionPool::acquire()
{
    std::unique_lock lock(m_mutex);
    m_available.wait(lock, [this] { return !m_idle.empty() || m_opened < m_capacity; });
    if (!m_idle.empty()) {
        auto connection = std::move(m_idle.back());
        m_idle.pop_back();
        return Lease(*this, std::move(connection));
    }
    // The slot is counted before the lock is released, so other threads can't exceed the capacity
    // while this one connects.
    ++m_opened;
    lock.unlock();
    try {
        return Lease(*this, m_database.connect());
    } catch (...) {
        std::lock_guard relock(m_mutex);
        // Gives the slot back and wakes a waiter, which may try to connect itself.
        --m_opened;
        m_available.notify_one();
        throw;
    }
}

void ConnectionPool::release(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(m_mutex);
    // A broken connection is destroyed and its slot freed, so a later acquire opens a fresh one.
    if (connection && connection->healthy())
        m_idle.push_back(std::move(connection));
    else
        --m_opened;
    m_available.notify_one();
}

ConnectionPool::Lease::~Lease()
{
    // A moved-from lease has no pool and returns nothing.
    if (m_pool)
        m_pool->release(std::move(m_connection));
}

} // namespace kelmora::server::db
