/*
 * Slows down password guessing by counting failed logins per user name and per address and locking
 * a key for a growing time. A login calls reserve, which refuses it or hands out an Attempt; that
 * object reports failure, success or abandonment exactly once through finish. Counts of this
 * process live in m_entries under m_mutex, while m_shared carries failures and locks between the
 * server processes on one database. Attempts in flight are counted as pending, so parallel guesses
 * cannot slip past the threshold together.
 */
#include "auth/login_throttle.h"

#include "util/text.h"

#include <algorithm>
#include <utility>

namespace kelmora::server {
namespace {

// The size at which prune runs before new entries are added. It is no hard limit, since locked and
// pending entries are kept.
constexpr std::size_t kMaxEntries = 100000;

// The prefix keeps a user name that looks like an address from sharing that address's entry.
// Folding makes spellings that fold alike share one count.
std::string userKey(const std::string &username) { return "user:" + text::fold(username); }
std::string addressKey(const std::string &address) { return "addr:" + address; }

} // namespace

LoginThrottle::LoginThrottle(db::Database &database) : LoginThrottle(database, Limits{}) {}

LoginThrottle::LoginThrottle(db::Database &database, Limits limits)
    : m_limits(limits), m_shared(std::make_unique<SharedLoginCounts>(database, limits.maxLock, limits.forgetAfter))
{
}

// Only reports the longer of the two waits and reserves nothing, so a login itself has to go
// through reserve.
std::optional<long long> LoginThrottle::lockedFor(const std::string &username, const std::string &address)
{
    if (m_shared)
        return m_shared->lockedFor({userKey(username), addressKey(address)});
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    long long wait = 0;
    for (const auto &key : {userKey(username), addressKey(address)}) {
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || it->second.lockedUntil <= now)
            continue;
        // Rounded up, so that 1.2 seconds left are reported as 2 and nobody is told to come back
        // too early.
        const auto left = std::chrono::ceil<std::chrono::seconds>(it->second.lockedUntil - now).count();
        wait = std::max(wait, static_cast<long long>(left));
    }
    if (wait <= 0)
        return std::nullopt;
    return wait;
}

// The caller must hold m_mutex, as reserve does.
std::optional<long long> LoginThrottle::waitFor(const std::string &key, int threshold, Clock::time_point now) const
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return std::nullopt;
    const Entry &entry = it->second;
    if (entry.lockedUntil > now)
        return std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(entry.lockedUntil - now).count());
    // Old failures are only left out of the sum here; the entry itself is reset later, by fail.
    const bool stale = entry.failures > 0 && now - entry.lastFailure > m_limits.forgetAfter;
    const int counted = (stale ? 0 : entry.failures) + entry.pending;
    // The attempts in flight would reach the threshold if they all failed:
    // this one would come after them, so it waits for their outcome.
    if (counted >= threshold)
        return 1;
    return std::nullopt;
}

LoginThrottle::Attempt LoginThrottle::reserve(const std::string &username, const std::string &address)
{
    // A lock set by any server process on the database refuses at once.
    if (m_shared) {
        // Asked before m_mutex is taken, so a slow database does not hold up the other logins of
        // this process.
        if (const auto wait = m_shared->lockedFor({userKey(username), addressKey(address)}))
            return Attempt(nullptr, username, address, wait);
    }
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    const std::string user = userKey(username);
    const std::string addr = addressKey(address);
    const auto userWait = waitFor(user, m_limits.userThreshold, now);
    const auto addressWait = waitFor(addr, m_limits.addressThreshold, now);
    // Carries no throttle, so a refused attempt reports nothing when it ends and leaves both
    // pending counts alone. Both keys are tested before either is changed.
    if (userWait || addressWait)
        return Attempt(nullptr, username, address, std::max(userWait.value_or(0), addressWait.value_or(0)));
    if (m_entries.size() >= kMaxEntries)
        prune(now);
    // The test above and these increments happen under one lock, so of several simultaneous
    // attempts each sees those before it. Every increment is taken back by finishLocally.
    ++m_entries[user].pending;
    ++m_entries[addr].pending;
    return Attempt(this, username, address, std::nullopt);
}

void LoginThrottle::finish(const std::string &username, const std::string &address, Outcome outcome)
{
    // Releases the reservation first and gives up m_mutex before the database is used. A success
    // clears only the user's count: the address keeps its failures, so one valid account cannot
    // wipe them out.
    finishLocally(username, address, outcome);
    // The outcome also counts for every server process on the database.
    if (m_shared && outcome == Outcome::Failed)
        m_shared->recordFailure({{userKey(username), m_limits.userThreshold}, {addressKey(address), m_limits.addressThreshold}});
    else if (m_shared && outcome == Outcome::Succeeded)
        m_shared->clear(userKey(username));
}

void LoginThrottle::finishLocally(const std::string &username, const std::string &address, Outcome outcome)
{
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    const std::string user = userKey(username);
    const std::string addr = addressKey(address);
    for (const auto &key : {user, addr}) {
        // The entry may be gone by now, and the test for > 0 keeps the count from falling below
        // zero.
        if (auto it = m_entries.find(key); it != m_entries.end() && it->second.pending > 0)
            --it->second.pending;
    }
    if (outcome == Outcome::Failed) {
        fail(user, m_limits.userThreshold, now);
        fail(addr, m_limits.addressThreshold, now);
    } else if (outcome == Outcome::Succeeded) {
        if (auto it = m_entries.find(user); it != m_entries.end()) {
            // While other attempts for this user are still running, the entry stays with its
            // pending count and only failures and lock are reset; erasing it would lose their
            // reservations.
            if (it->second.pending == 0)
                m_entries.erase(it);
            else
                it->second = Entry{0, it->second.pending, {}, {}};
        }
    }
}

// The source loses its throttle, so its destructor does not release the reservation a second time.
LoginThrottle::Attempt::Attempt(Attempt &&other) noexcept
    : m_throttle(std::exchange(other.m_throttle, nullptr)), m_username(std::move(other.m_username)),
      m_address(std::move(other.m_address)), m_wait(other.m_wait)
{
}

// Covers a login that ends without an outcome, for example through an exception: the reservation
// is returned and no failure is counted.
LoginThrottle::Attempt::~Attempt()
{
    if (m_throttle)
        m_throttle->finish(m_username, m_address, Outcome::Abandoned);
}

void LoginThrottle::Attempt::failed()
{
    // The pointer is cleared before the report, so a second call or the destructor does nothing
    // more.
    if (auto *throttle = std::exchange(m_throttle, nullptr))
        throttle->finish(m_username, m_address, Outcome::Failed);
}

void LoginThrottle::Attempt::succeeded()
{
    if (auto *throttle = std::exchange(m_throttle, nullptr))
        throttle->finish(m_username, m_address, Outcome::Succeeded);
}

// Counts a failure that had no reservation. With shared counts only the database is updated,
// unlike finish, which also keeps the counts of this process.
void LoginThrottle::recordFailure(const std::string &username, const std::string &address)
{
    if (m_shared) {
        m_shared->recordFailure({{userKey(username), m_limits.userThreshold}, {addressKey(address), m_limits.addressThreshold}});
        return;
    }
    std::lock_guard lock(m_mutex);
    const auto now = Clock::now();
    if (m_entries.size() >= kMaxEntries)
        prune(now);
    fail(userKey(username), m_limits.userThreshold, now);
    fail(addressKey(address), m_limits.addressThreshold, now);
}

void LoginThrottle::recordSuccess(const std::string &username)
{
    if (m_shared) {
        m_shared->clear(userKey(username));
        return;
    }
    std::lock_guard lock(m_mutex);
    m_entries.erase(userKey(username));
}

// Expects m_mutex to be held. Creates the entry when the key is new.
void LoginThrottle::fail(const std::string &key, int threshold, Clock::time_point now)
{
    Entry &entry = m_entries[key];
    if (entry.failures > 0 && now - entry.lastFailure > m_limits.forgetAfter && entry.lockedUntil <= now)
        entry.failures = 0;
    ++entry.failures;
    entry.lastFailure = now;
    if (entry.failures >= threshold) {
        // With a threshold of 5, the fifth failure locks for 1 second, the sixth for 2 and the
        // eighth for 8, up to maxLock. The limit of 20 keeps the shift within range however many
        // failures pile up.
        const int doublings = std::min(entry.failures - threshold, 20);
        const auto lock = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), m_limits.maxLock);
        entry.lockedUntil = now + lock;
    }
}

// Works in two passes with m_mutex held: first the entries whose failures are old enough to
// forget, then, if that was not enough, all that are neither locked nor pending. Active locks and
// reservations survive both.
void LoginThrottle::prune(Clock::time_point now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        const bool stale = it->second.pending == 0 && it->second.lockedUntil <= now
                           && now - it->second.lastFailure > m_limits.forgetAfter;
        it = stale ? m_entries.erase(it) : std::next(it);
    }
    // Still full (a flood of distinct names): drop the unlocked entries.
    if (m_entries.size() >= kMaxEntries) {
        for (auto it = m_entries.begin(); it != m_entries.end();)
            it = it->second.lockedUntil <= now && it->second.pending == 0 ? m_entries.erase(it) : std::next(it);
    }
}

} // namespace kelmora::server
