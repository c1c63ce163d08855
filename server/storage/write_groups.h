#pragma once

#include "storage/database.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace kelmora::server::db {

// Group commit for a database with one write lock (SQLite): writes that
// arrive while a group is being written wait; the first of them then
// writes itself and up to kMaxGroup - 1 of the others in one transaction,
// each in a savepoint of its own, so that the cost of beginning and
// committing is shared. A write is answered only once that transaction
// has committed.
//
// Given a way to connect, the groups are written on one connection of their
// own, whoever writes them: its page cache and statements stay warm (with
// WAL, a connection that finds the database changed by another one reads
// every page again).
class WriteGroups {
public:
    static constexpr std::size_t kMaxGroup = 64;

    using Connect = std::function<std::unique_ptr<Connection>()>;
    explicit WriteGroups(Connect connect = {}) : m_connect(std::move(connect)) {}

    // Runs `write` on the connection of whichever caller writes the group
    // (this one's or another's). What `write` changes is kept when it
    // returns true; when it returns false or throws, only its own changes
    // are rolled back (what it threw is thrown here). Returns what `write`
    // returned once the group is committed; a failed commit throws its
    // error for every write of the group.
    bool run(Connection &db, const std::function<bool(Connection &)> &write);

    // Writes waiting for their group (for tests).
    std::size_t waiting() const;

private:
    struct Write {
        const std::function<bool(Connection &)> *work = nullptr;
        bool kept = false;
        std::exception_ptr failure;
        bool done = false;
    };

    // Writes the group; false when the connection failed (begin, savepoint
    // or commit).
    static bool writeGroup(Connection &db, const std::vector<Write *> &group);

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Write *> m_queue;
    bool m_writing = false;
    Connect m_connect;
    std::unique_ptr<Connection> m_writer; // used only by the group's writer
};

} // namespace kelmora::server::db
