#pragma once

#include "http/router.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace kelmora::server::http {

// An answer's status and its JSON text (stored as it is for a repeat).
struct Answer {
    int status = 200;
    std::string body;
};

// Runs `work` in a write transaction, then `reply` with its answer, which
// `reply` sends through the context (the default sends it as it is). On a
// database with write groups the write waits for its group without holding
// a thread: answerOnce returns at once, leaving the answer to later (see
// RequestContext::answerLater), and `reply` runs on the thread that wrote
// the group. Both must therefore hold what they need by value (`work` runs
// after the handler has returned). What either throws becomes the JSON
// answer, as a handler's does.
//
// With an Idempotency-Key header (1 to 255 printable ASCII characters, also
// accepted in double quotes), the key is claimed for the organisation in that
// same transaction and a successful answer is stored with the record, so:
// a repeat with the same endpoint and body gets the stored answer again,
// with "Idempotent-Replayed: true"; a repeat with another endpoint or body is
// refused with 422; a repeat while the first still runs waits for it (on the
// key's row). A failed request stores nothing and may be repeated.
using OnceWork = std::function<Answer(db::Connection &)>;
using OnceReply = std::function<void(RequestContext &, const Answer &)>;
void answerOnce(RequestContext &ctx, const std::string &endpoint, const Json &body, OnceWork work,
                OnceReply reply = {});

// Forgets the keys claimed before `cutoffMicros`; answers how many.
std::int64_t pruneIdempotencyKeys(db::Connection &db, std::int64_t cutoffMicros);

// Forgets keys older than `keepDays` at once and then every hour, on a
// thread of its own, until destroyed.
class IdempotencyPruner {
public:
    IdempotencyPruner(db::ConnectionPool &pool, std::int64_t keepDays);
    ~IdempotencyPruner();
    IdempotencyPruner(const IdempotencyPruner &) = delete;
    IdempotencyPruner &operator=(const IdempotencyPruner &) = delete;

private:
    void prune();

    db::ConnectionPool &m_pool;
    std::int64_t m_keepDays;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace kelmora::server::http
