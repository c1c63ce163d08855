#include "storage/write_groups.h"

namespace kelmora::server::db {

WriteGroups::~WriteGroups()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

void WriteGroups::submit(Work work, Done done)
{
    bool wasEmpty = false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_thread.joinable())
            m_thread = std::thread([this] { writeAll(); });
        wasEmpty = m_queue.empty();
        m_queue.push_back({std::move(work), std::move(done), false, nullptr});
    }
    // The writing thread sleeps only on an empty queue.
    if (wasEmpty)
        m_wake.notify_one();
}

bool WriteGroups::run(const Work &work)
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool kept = false;
    std::exception_ptr failure;
    submit(work, [&](bool keptChanges, std::exception_ptr error) {
               std::lock_guard lock(mutex);
               kept = keptChanges;
               failure = std::move(error);
               done = true;
               finished.notify_one();
           });
    std::unique_lock lock(mutex);
    finished.wait(lock, [&] { return done; });
    if (failure)
        std::rethrow_exception(failure);
    return kept;
}

std::size_t WriteGroups::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_queue.size();
}

void WriteGroups::writeAll()
{
    std::unique_ptr<Connection> writer;
    std::vector<Write> group;
    group.reserve(kMaxGroup);
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty())
            return; // stopping, and everything handed in is written
        while (group.size() < kMaxGroup && !m_queue.empty()) {
            group.push_back(std::move(m_queue.front()));
            m_queue.pop_front();
        }
        lock.unlock();
        try {
            if (!writer)
                writer = m_connect();
        } catch (...) {
            for (Write &each : group)
                each.failure = std::current_exception();
        }
        if (writer && !writeGroup(*writer, group))
            writer.reset(); // opened again for the next group
        for (Write &each : group)
            each.done(each.kept, each.failure);
        group.clear();
        lock.lock();
    }
}

bool WriteGroups::writeGroup(Connection &db, std::vector<Write> &group)
{
    // Every write of the group fails with `failure`, unless it failed on
    // its own already (it stored nothing either way).
    const auto failAll = [&](const std::exception_ptr &failure) {
        for (Write &each : group) {
            if (!each.failure)
                each.failure = failure;
            each.kept = false;
        }
    };
    try {
        db.beginWrite();
    } catch (...) {
        failAll(std::current_exception());
        return false;
    }
    try {
        for (Write &each : group) {
            db.execute("SAVEPOINT grouped_write");
            try {
                each.kept = each.work(db);
            } catch (...) {
                each.failure = std::current_exception();
                each.kept = false;
            }
            if (!each.kept)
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
            // The connection is opened again for the next group.
        }
        failAll(failure);
        return false;
    }
    return true;
}

} // namespace kelmora::server::db
