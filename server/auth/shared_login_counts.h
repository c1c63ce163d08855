#pragma once

#include "storage/database.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kelmora::server {

// The login throttle's counts kept in the database (table login_failures),
// so that every server process on one database counts the same failures
// and honours the same locks. Times are wall-clock microseconds, which all
// machines of a shop share. Uses a few connections of its own, so a request
// that holds a pooled connection never waits for another from that pool.
class SharedLoginCounts {
public:
    struct Failure {
        std::string key;
        int threshold = 1;
    };

    SharedLoginCounts(db::Database &database, std::chrono::seconds maxLock, std::chrono::seconds forgetAfter);

    // Seconds until the longest lock among `keys` ends, or nothing.
    std::optional<long long> lockedFor(const std::vector<std::string> &keys);
    // One more failure for each key, in one transaction; a key at or past
    // its threshold is locked for 1 s, doubled with each further failure.
    void recordFailure(const std::vector<Failure> &failures);
    void clear(const std::string &key);

private:
    std::chrono::seconds m_maxLock;
    std::chrono::seconds m_forgetAfter;
    db::ConnectionPool m_pool;
};

} // namespace kelmora::server
