#include "auth/login_throttle.h"

#include "util/text.h"

#include <algorithm>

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
        const bool stale = it->second.lockedUntil <= now && now - it->second.lastFailure > limits_.forgetAfter;
        it = stale ? entries_.erase(it) : std::next(it);
    }
    // Still full (a flood of distinct names): drop the unlocked entries.
    if (entries_.size() >= kMaxEntries) {
        for (auto it = entries_.begin(); it != entries_.end();)
            it = it->second.lockedUntil <= now ? entries_.erase(it) : std::next(it);
    }
}

} // namespace kelmora::server
