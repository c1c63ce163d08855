#pragma once

#include "auth/shared_login_counts.h"
#include "storage/database.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace kelmora::server {

// Slows down password guessing. Failed logins are counted per user name and
// per client address. Once a key has reached its threshold (5 for a user
// name, 20 for an address), each further failure locks that key for twice
// as long as the one before: 1 s, 2 s, 4 s, ... up to 15 minutes. While a
// key is locked every login through it is refused at once, without checking
// the password. A success clears the user name's count; a count left alone
// for 15 minutes starts again from zero. Memory use is bounded. Made with a
// database, the counts live in it and hold across every server process on
// that database; made without one, they live in this process's memory.
class LoginThrottle {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        int userThreshold = 5;
        int addressThreshold = 20;
        std::chrono::seconds maxLock{900};
        std::chrono::seconds forgetAfter{900};
    };

    LoginThrottle() = default;
    explicit LoginThrottle(Limits limits) : m_limits(limits) {}
    explicit LoginThrottle(db::Database &database);
    LoginThrottle(db::Database &database, Limits limits);

    // One login attempt, reserved against both limits before the password
    // is checked: attempts in flight count as failures until they end, so
    // parallel guesses get no more tries than serial ones. An attempt that
    // ends without an outcome (a database failure) only gives its place back.
    class Attempt {
    public:
        Attempt(Attempt &&other) noexcept;
        Attempt &operator=(Attempt &&) = delete;
        ~Attempt();
        // Seconds to wait when the attempt was refused; nothing when it may go on.
        std::optional<long long> refusedFor() const { return m_wait; }
        void failed();
        void succeeded();

    private:
        friend class LoginThrottle;
        Attempt(LoginThrottle *throttle, std::string username, std::string address, std::optional<long long> wait)
            : m_throttle(throttle), m_username(std::move(username)), m_address(std::move(address)), m_wait(wait) {}
        LoginThrottle *m_throttle; // null once ended (or when refused)
        std::string m_username, m_address;
        std::optional<long long> m_wait;
    };

    Attempt reserve(const std::string &username, const std::string &address);

    // Seconds until a login for this name from this address may be tried,
    // or nothing when it may be tried now.
    std::optional<long long> lockedFor(const std::string &username, const std::string &address);
    void recordFailure(const std::string &username, const std::string &address);
    void recordSuccess(const std::string &username);

private:
    enum class Outcome { Failed, Succeeded, Abandoned };
    void finish(const std::string &username, const std::string &address, Outcome outcome);
    void finishLocally(const std::string &username, const std::string &address, Outcome outcome);
    std::optional<long long> waitFor(const std::string &key, int threshold, Clock::time_point now) const;

    struct Entry {
        int failures = 0;
        int pending = 0; // attempts in flight
        Clock::time_point lastFailure;
        Clock::time_point lockedUntil;
    };

    void fail(const std::string &key, int threshold, Clock::time_point now);
    void prune(Clock::time_point now);

    Limits m_limits;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    std::unique_ptr<SharedLoginCounts> m_shared;
};

} // namespace kelmora::server
