/*
 * Holds sessions in a map under one mutex, so that several threads may call in. Stale entries have
 * no sweep of their own: find drops the one it meets, and remember clears them out only when a new
 * key finds the map full.
 */
#include "auth/session_cache.h"

#include <iterator>

namespace kelmora::server {

std::optional<SessionCache::Entry> SessionCache::find(const std::string &tokenHash, std::int64_t now)
{
    std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(tokenHash);
    if (found == m_entries.end())
        return std::nullopt;
    const Entry &entry = found->second;
    // Read at 50'000'000, an entry is served up to 59'999'999. The last test catches a clock set
    // back, which would make the age negative and pass as fresh.
    if (now >= entry.expiresAt || now - entry.readAt >= kRecheckMicros || now < entry.readAt) {
        m_entries.erase(found);
        return std::nullopt;
    }
    return entry;
}

void SessionCache::remember(const std::string &tokenHash, Entry entry)
{
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxEntries && !m_entries.contains(tokenHash)) {
        // Full: those past their time go first, else everything (each is
        // read again at its next request).
        for (auto it = m_entries.begin(); it != m_entries.end();) {
            // The new entry's readAt stands in for the current time.
            const bool stale = entry.readAt >= it->second.expiresAt || entry.readAt - it->second.readAt >= kRecheckMicros;
            it = stale ? m_entries.erase(it) : std::next(it);
        }
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
    }
    m_entries.insert_or_assign(tokenHash, std::move(entry));
}

std::size_t SessionCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

} // namespace kelmora::server
