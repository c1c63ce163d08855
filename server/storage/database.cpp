#include "storage/database.h"

#include "storage/postgres_database.h"
#include "storage/sqlite_database.h"

#include <charconv>

namespace kelmora::server::db {

std::int64_t Row::integer(std::size_t i) const
{
    const auto &value = columns_.at(i);
    if (!value)
        return 0;
    std::int64_t result = 0;
    const auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), result);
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

WriteTransaction::WriteTransaction(Connection &connection) : connection_(connection)
{
    connection_.beginWrite();
}

WriteTransaction::~WriteTransaction()
{
    if (!done_) {
        try {
            connection_.rollback();
        } catch (...) {
            // The connection is dropped by its owner if it is broken.
        }
    }
}

void WriteTransaction::commit()
{
    connection_.commit();
    done_ = true;
}

ConnectionPool::ConnectionPool(Database &database, std::size_t size)
    : database_(database), capacity_(size == 0 ? 1 : size)
{
}

ConnectionPool::Lease ConnectionPool::acquire()
{
    std::unique_lock lock(mutex_);
    available_.wait(lock, [this] { return !idle_.empty() || opened_ < capacity_; });
    if (!idle_.empty()) {
        auto connection = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(connection));
    }
    ++opened_;
    lock.unlock();
    try {
        return Lease(*this, database_.connect());
    } catch (...) {
        std::lock_guard relock(mutex_);
        --opened_;
        available_.notify_one();
        throw;
    }
}

void ConnectionPool::release(std::unique_ptr<Connection> connection)
{
    std::lock_guard lock(mutex_);
    if (connection && connection->healthy())
        idle_.push_back(std::move(connection));
    else
        --opened_;
    available_.notify_one();
}

ConnectionPool::Lease::~Lease()
{
    if (pool_)
        pool_->release(std::move(connection_));
}

} // namespace kelmora::server::db
