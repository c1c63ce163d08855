#include "auth/login_throttle.h"

#include "util/text.h"

#include <algorithm>
#include <utility>

namespace kelmora::server {
namespace {

constexpr std::size_t kMaxEntries = 100000;

std::string userKey(const std::string &username) { return "user:" + text::fold(username); }
std::string addressKey(const std::string &address) { return "addr:" + address; }

} // namespace

LoginThrottle::LoginThrottle(db::Database &database) : LoginThrottle(database, Limits{}) {}

LoginThrottle::LoginThrottle(db::Database &database, Limits limits)
    : limits_(limits), shared_(std::make_unique<SharedLoginCounts>(database, limits.maxLock, limits.forgetAfter))
{
}

std::optional<long long> LoginThrottle::lockedFor(const std::string &username, const std::string &address)
{
    if (shared_)
        return shared_->lockedFor({userKey(username), addressKey(address)});
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    long long wait = 0;
    for (const auto &key : {userKey(username), addressKey(address)}) {
        const auto it = entries_.find(key);
        if (it == entries_.end() || it->second.lockedUntil <= now)
            continue;
        const auto left = std::chrono::ceil<std::chrono::seconds>(it->second.lockedUntil - now).count();
        wait = std::max(wait, static_cast<long long>(left));
    }
    if (wait <= 0)
        return std::nullopt;
    return wait;
}

std::optional<long long> LoginThrottle::waitFor(const std::string &key, int threshold, Clock::time_point now) const
{
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    const Entry &entry = it->second;
    if (entry.lockedUntil > now)
        return std::max<long long>(1, std::chrono::ceil<std::chrono::seconds>(entry.lockedUntil - now).count());
    const bool stale = entry.failures > 0 && now - entry.lastFailure > limits_.forgetAfter;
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
    if (shared_) {
        if (const auto wait = shared_->lockedFor({userKey(username), addressKey(address)}))
            return Attempt(nullptr, username, address, wait);
    }
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const std::string user = userKey(username);
    const std::string addr = addressKey(address);
    const auto userWait = waitFor(user, limits_.userThreshold, now);
    const auto addressWait = waitFor(addr, limits_.addressThreshold, now);
    if (userWait || addressWait)
        return Attempt(nullptr, username, address, std::max(userWait.value_or(0), addressWait.value_or(0)));
    if (entries_.size() >= kMaxEntries)
        prune(now);
    ++entries_[user].pending;
    ++entries_[addr].pending;
    return Attempt(this, username, address, std::nullopt);
}

void LoginThrottle::finish(const std::string &username, const std::string &address, Outcome outcome)
{
    finishLocally(username, address, outcome);
    // The outcome also counts for every server process on the database.
    if (shared_ && outcome == Outcome::Failed)
        shared_->recordFailure({{userKey(username), limits_.userThreshold}, {addressKey(address), limits_.addressThreshold}});
    else if (shared_ && outcome == Outcome::Succeeded)
        shared_->clear(userKey(username));
}

void LoginThrottle::finishLocally(const std::string &username, const std::string &address, Outcome outcome)
{
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    const std::string user = userKey(username);
    const std::string addr = addressKey(address);
    for (const auto &key : {user, addr}) {
        if (auto it = entries_.find(key); it != entries_.end() && it->second.pending > 0)
            --it->second.pending;
    }
    if (outcome == Outcome::Failed) {
        fail(user, limits_.userThreshold, now);
        fail(addr, limits_.addressThreshold, now);
    } else if (outcome == Outcome::Succeeded) {
        if (auto it = entries_.find(user); it != entries_.end()) {
            if (it->second.pending == 0)
                entries_.erase(it);
            else
                it->second = Entry{0, it->second.pending, {}, {}};
        }
    }
}

LoginThrottle::Attempt::Attempt(Attempt &&other) noexcept
    : throttle_(std::exchange(other.throttle_, nullptr)), username_(std::move(other.username_)),
      address_(std::move(other.address_)), wait_(other.wait_)
{
}

LoginThrottle::Attempt::~Attempt()
{
    if (throttle_)
        throttle_->finish(username_, address_, Outcome::Abandoned);
}

void LoginThrottle::Attempt::failed()
{
    if (auto *throttle = std::exchange(throttle_, nullptr))
        throttle->finish(username_, address_, Outcome::Failed);
}

void LoginThrottle::Attempt::succeeded()
{
    if (auto *throttle = std::exchange(throttle_, nullptr))
        throttle->finish(username_, address_, Outcome::Succeeded);
}

void LoginThrottle::recordFailure(const std::string &username, const std::string &address)
{
    if (shared_) {
        shared_->recordFailure({{userKey(username), limits_.userThreshold}, {addressKey(address), limits_.addressThreshold}});
        return;
    }
    std::lock_guard lock(mutex_);
    const auto now = Clock::now();
    if (entries_.size() >= kMaxEntries)
        prune(now);
    fail(userKey(username), limits_.userThreshold, now);
    fail(addressKey(address), limits_.addressThreshold, now);
}

void LoginThrottle::recordSuccess(const std::string &username)
{
    if (shared_) {
        shared_->clear(userKey(username));
        return;
    }
    std::lock_guard lock(mutex_);
    entries_.erase(userKey(username));
}

void LoginThrottle::fail(const std::string &key, int threshold, Clock::time_point now)
{
    Entry &entry = entries_[key];
    if (entry.failures > 0 && now - entry.lastFailure > limits_.forgetAfter && entry.lockedUntil <= now)
        entry.failures = 0;
    ++entry.failures;
    entry.lastFailure = now;
    if (entry.failures >= threshold) {
        const int doublings = std::min(entry.failures - threshold, 20);
        const auto lock = std::min<std::chrono::seconds>(std::chrono::seconds(1LL << doublings), limits_.maxLock);
        entry.lockedUntil = now + lock;
    }
}

void LoginThrottle::prune(Clock::time_point now)
{
    for (auto it = entries_.begin(); it != entries_.end();) {
        const bool stale = it->second.pending == 0 && it->second.lockedUntil <= now
                           && now - it->second.lastFailure > limits_.forgetAfter;
        it = stale ? entries_.erase(it) : std::next(it);
    }
    // Still full (a flood of distinct names): drop the unlocked entries.
    if (entries_.size() >= kMaxEntries) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.lockedUntil <= now && it->second.pending == 0 ? entries_.erase(it) : std::next(it);
    }
}

} // namespace kelmora::server
