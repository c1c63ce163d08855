#pragma once

#include "storage/database.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>

namespace kelmora::server::db {

// Group commit for a database with one write lock (SQLite): writes that
// arrive while a group is being written wait; the first of them then
// writes itself and up to kMaxGroup - 1 of the others in one transaction,
// each in a savepoint of its own, so that the cost of beginning and
// committing is shared. A write is answered only once that transaction
// has committed.
class WriteGroups {
public:
    static constexpr std::size_t kMaxGroup = 64;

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

    static void writeGroup(Connection &db, const std::vector<Write *> &group);

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::deque<Write *> m_queue;
    bool m_writing = false;
};

} // namespace kelmora::server::db
