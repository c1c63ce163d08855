/*
 * Keeps one login_failures row per key, holding its failure count and the time its lock ends.
 * recordFailure raises the counts and sets the locks in one transaction, lockedFor reads the locks
 * back, and clear deletes the row, which drops count and lock together.
 */
#include "auth/shared_login_counts.h"

#include "util/time.h"

#include <algorithm>

namespace kelmora::server {
namespace {

constexpr std::size_t kConnections = 4;
constexpr std::int64_t kMicros = 1'000'000;

} // namespace

SharedLoginCounts::SharedLoginCounts(db::Database &database, std::chrono::seconds maxLock,
                                     std::chrono::seconds forgetAfter)
    : m_maxLock(maxLock), m_forgetAfter(forgetAfter), m_pool(database, kConnections)
{
}

std::optional<long long> SharedLoginCounts::lockedFor(const std::vector<std::string> &keys)
{
    auto connection = m_pool.acquire();
    const auto now = nowMicros();
    std::int64_t until = 0;
    for (const auto &key : keys) {
        const auto rows = connection->query("SELECT locked_until FROM login_failures WHERE key = $1", {key});
        // A key without a row has no lock and leaves the maximum as it is.
        if (!rows.empty())
            until = std::max(until, rows[0].integer(0));
    }
    if (until <= now)
        return std::nullopt;
    // Rounded up, so that nobody is told to return too early: 1'200'000 µs left gives 2'199'999 /
    // 1'000'000 = 2 s.
    return (until - now + kMicros - 1) / kMicros;
}

void SharedLoginCounts::recordFailure(const std::vector<Failure> &failures)
{
    auto connection = m_pool.acquire();
    const auto now = nowMicros();
    const std::int64_t forgetBefore = now - m_forgetAfter.count() * kMicros;
    db::WriteTransaction transaction(*connection);
    // Counts left alone long enough, and not locked, start again; the row
    // lock taken by the upsert makes concurrent failures take turns.
    for (const auto &[key, threshold] : failures) {
        // The CASE sees the row as it was before this update, so it tests the previous failure's
        // time. A restart gives 1, not 0, because the present failure counts.
        const auto rows = connection->query(
            "INSERT INTO login_failures (key, failures, last_failure_at, locked_until) VALUES ($1, 1, $2, 0) "
            "ON CONFLICT (key) DO UPDATE SET "
            "failures = CASE WHEN login_failures.last_failure_at < $3 AND login_failures.locked_until <= $2 "
            "THEN 1 ELSE login_failures.failures + 1 END, "
            "last_failure_at = $2 "
            "RETURNING failures",
            {key, now, forgetBefore});
        const std::int64_t count = rows.empty() ? 0 : rows[0].integer(0);
        if (count >= threshold) {
            // With a threshold of 5, the fifth failure locks for 1 << 0 = 1 s and the eighth for 1
            // << 3 = 8 s. The cap of 20 keeps the shift in range however high the count climbs;
            // m_maxLock then cuts the result.
            const auto doublings = std::min<std::int64_t>(count - threshold, 20);
            const std::int64_t lock = std::min<std::int64_t>(std::int64_t{1} << doublings, m_maxLock.count());
            connection->execute("UPDATE login_failures SET locked_until = $2 WHERE key = $1", {key, now + lock * kMicros});
        }
    }
    // Bounded: rows neither locked nor recent are dropped.
    connection->execute("DELETE FROM login_failures WHERE last_failure_at < $1 AND locked_until <= $2",
                        {forgetBefore, now});
    transaction.commit();
}

void SharedLoginCounts::clear(const std::string &key)
{
    auto connection = m_pool.acquire();
    connection->execute("DELETE FROM login_failures WHERE key = $1", {key});
}

} // namespace kelmora::server
