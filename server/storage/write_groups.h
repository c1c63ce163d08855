#pragma once

#include "storage/database.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace kelmora::server::db {

// Group commit for a database with one write lock (SQLite). Writes are
// handed to one thread of their own, which writes them in groups: those
// that arrive while a group is being written wait in a queue, and the
// next group takes up to kMaxGroup of them into one transaction, each in a
// savepoint of its own, so that the cost of beginning and committing (the
// sync of the log) is shared. A write is told its outcome only once that
// transaction has committed.
//
// No thread waits for a write: whoever hands one in gets its outcome in a
// callback and is free meanwhile. The groups are written on one connection
// of their own: its page cache and statements stay warm (with WAL, a
// connection that finds the database changed by another one reads every
// page again).
class WriteGroups {
public:
    static constexpr std::size_t kMaxGroup = 64;

    using Connect = std::function<std::unique_ptr<Connection>()>;
    // Writes on the group's connection; what it changes is kept when it
    // returns true. When it returns false or throws, only its own changes
    // are rolled back.
    using Work = std::function<bool(Connection &)>;
    // The outcome, once the group has committed or failed: whether the
    // write's changes are kept, and what it threw (or, when the group could
    // not be written or committed, the group's failure). Runs on the
    // writing thread, so it should only hand the outcome on; it must not
    // throw.
    using Done = std::function<void(bool kept, std::exception_ptr failure)>;

    explicit WriteGroups(Connect connect) : m_connect(std::move(connect)) {}
    // Writes what was handed in, then ends the writing thread.
    ~WriteGroups();
    WriteGroups(const WriteGroups &) = delete;
    WriteGroups &operator=(const WriteGroups &) = delete;

    // Hands a write in. When this throws, `done` is never called.
    void submit(Work work, Done done);

    // Hands a write in and waits for its outcome: what `work` returned, or
    // what it threw (or the group's failure) thrown here.
    bool run(const Work &work);

    // Writes waiting for a group (for tests).
    std::size_t waiting() const;

private:
    struct Write {
        Work work;
        Done done;
        bool kept = false;
        std::exception_ptr failure;
    };

    void writeAll();
    // Writes the group; false when the connection failed (begin, savepoint
    // or commit).
    static bool writeGroup(Connection &db, std::vector<Write> &group);

    Connect m_connect;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Write> m_queue;
    bool m_stopping = false;
    std::thread m_thread; // started with the first write
};

} // namespace kelmora::server::db
