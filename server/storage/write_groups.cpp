#include "storage/write_groups.h"

#include <algorithm>

namespace kelmora::server::db {

bool WriteGroups::run(Connection &db, const std::function<bool(Connection &)> &write)
{
    Write mine;
    mine.work = &write;
    std::unique_lock lock(m_mutex);
    m_queue.push_back(&mine);
    m_done.wait(lock, [&] { return mine.done || !m_writing; });
    if (!mine.done) {
        // This caller writes the next group: itself first, then the writes
        // that waited longest.
        m_writing = true;
        m_queue.erase(std::find(m_queue.begin(), m_queue.end(), &mine));
        std::vector<Write *> group{&mine};
        while (group.size() < kMaxGroup && !m_queue.empty()) {
            group.push_back(m_queue.front());
            m_queue.pop_front();
        }
        lock.unlock();
        Connection *writer = &db;
        if (m_connect) {
            try {
                if (!m_writer)
                    m_writer = m_connect();
                writer = m_writer.get();
            } catch (...) {
                // The caller's connection writes this group.
            }
        }
        if (!writeGroup(*writer, group) && writer == m_writer.get())
            m_writer.reset(); // opened again for the next group
        lock.lock();
        for (Write *each : group)
            each->done = true;
        m_writing = false;
        m_done.notify_all();
    }
    if (mine.failure)
        std::rethrow_exception(mine.failure);
    return mine.kept;
}

std::size_t WriteGroups::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

bool WriteGroups::writeGroup(Connection &db, const std::vector<Write *> &group)
{
    // Every write of the group fails with `failure`, unless it failed on
    // its own already (it stored nothing either way).
    const auto failAll = [&](const std::exception_ptr &failure) {
        for (Write *each : group) {
            if (!each->failure)
                each->failure = failure;
            each->kept = false;
        }
    };
    try {
        db.beginWrite();
    } catch (...) {
        failAll(std::current_exception());
        return false;
    }
    try {
        for (Write *each : group) {
            db.execute("SAVEPOINT grouped_write");
            try {
                each->kept = (*each->work)(db);
            } catch (...) {
                each->failure = std::current_exception();
                each->kept = false;
            }
            if (!each->kept)
                db.execute("ROLLBACK TO grouped_write");
            db.execute("RELEASE grouped_write");
        }
        db.commit();
    } catch (...) {
        // A savepoint could not be kept or undone, or the commit failed:
        // nothing of the group is stored.
        const auto failure = std::current_exception();
        try {
            db.rollback();
        } catch (...) {
            // The connection is dropped by its owner if it is broken.
        }
        failAll(failure);
        return false;
    }
    return true;
}

} // namespace kelmora::server::db
