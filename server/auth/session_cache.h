#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelmora::server {

// The sessions this process found lately, by token hash, so that a
// request's token costs no query. An entry is served only before its
// session's expiry and for at most kRecheckMicros after it was read from
// the database (a session ended behind this process's back, in the
// database itself, is refused here that long after at most). At most
// kMaxEntries are held.
class SessionCache {
public:
    static constexpr std::int64_t kRecheckMicros = 10'000'000;
    static constexpr std::size_t kMaxEntries = 10'000;

    struct Entry {
        std::string userId;
        std::string organizationId;
        std::int64_t expiresAt = 0; // the session's expiry (µs since the epoch)
        std::int64_t readAt = 0;    // when it was read from the database
    };

    // The session of `tokenHash` if it is held and may still be served at `now`.
    std::optional<Entry> find(const std::string &tokenHash, std::int64_t now);
    void remember(const std::string &tokenHash, Entry entry);
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
};

} // namespace kelmora::server
