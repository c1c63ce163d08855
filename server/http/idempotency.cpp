/*
 * Runs a write and keeps its successful answer under the client's Idempotency-Key, so that a
 * repeat gets the stored answer instead of a second write. A call gathers its input into one
 * shared record, which claims the key, does the work and stores the answer in a single
 * transaction, then sends it. That happens either directly on the request's connection or through
 * the database's write groups, where the answer follows from a callback. A background thread
 * deletes old keys, after which a key counts as new again.
 */
#include "http/idempotency.h"

#include "http/http_error.h"
#include "storage/write_groups.h"
#include "util/log.h"
#include "util/time.h"

#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>
#include <sodium.h>

namespace kelmora::server::http {
namespace {

constexpr std::size_t kMaxKeyLength = 255;

// The key as sent, without the quotes of the structured-field form.
std::string readKey(std::string value)
{
    // Quotes come off before the length check: "abc" in quotes becomes abc, while a bare pair of
    // quotes becomes empty and is refused.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    if (value.empty() || value.size() > kMaxKeyLength)
        throw badRequest("Invalid Idempotency-Key: it must have 1 to 255 characters");
    for (const char c : value) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second.
        if (c < 0x20 || c > 0x7e)
            throw badRequest("Invalid Idempotency-Key: only printable ASCII characters are allowed");
    }
    return value;
}

// The endpoint and the body, whatever the order of its keys or its spacing.
std::string fingerprint(const std::string &endpoint, const Json &body)
{
    // Parsing into nlohmann::json sorts object keys, so {"b":1, "a":2} and {"a":2,"b":1} both give
    // {"a":2,"b":1}. Array order still counts. The endpoint is included so that one body sent to
    // two endpoints gives two fingerprints.
    const std::string canonical = endpoint + "\n" + nlohmann::json::parse(body.dump()).dump();
    unsigned char hash[32];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(canonical.data()), canonical.size(),
                       nullptr, 0);
    // Two hex digits for each of the 32 bytes and the closing null: 65 characters.
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

} // namespace

namespace {

// One answer-once write: what it needs, and what it answered.
struct OnceWrite {
    // Empty when the header was not sent; the work then runs without touching idempotency_keys.
    std::optional<std::string> key;
    std::string request; // the fingerprint, with a key
    std::string organizationId;
    OnceWork work;
    OnceReply reply;
    Answer answer;
    bool replayed = false;

    // Runs in a transaction of its own, or in a savepoint of a grouped one;
    // answers whether what it wrote is kept.
    bool write(db::Connection &db)
    {
        if (key) {
            // Claims the key; on PostgreSQL this waits while another
            // transaction holds a claim on it, and inserts nothing once that
            // one has committed.
            const auto claimed = db.execute("INSERT INTO idempotency_keys (organization_id, idempotency_key, "
                                            "request_hash, created_at) VALUES ($1, $2, $3, $4) "
                                            "ON CONFLICT (organization_id, idempotency_key) DO NOTHING",
                                            {organizationId, *key, request, nowMicros()});
            if (claimed == 0) {
                // The key is already claimed. Without a stored status there is nothing to repeat,
                // hence 409; with one, the fingerprint must match before the old answer is given
                // out.
                const auto rows = db.query("SELECT request_hash, status, response FROM idempotency_keys "
                                           "WHERE organization_id = $1 AND idempotency_key = $2",
                                           {organizationId, *key});
                if (rows.empty() || rows[0].isNull(1))
                    throw HttpError(409, "A request with this Idempotency-Key is still being processed");
                if (rows[0].text(0) != request)
                    throw HttpError(422, "This Idempotency-Key was used for a different request");
                replayed = true;
                answer = {static_cast<int>(rows[0].integer(1)), rows[0].text(2)};
                // This call wrote nothing, so there is nothing to keep.
                return false;
            }
        }
        // The work shares the claim's transaction, so its writes and the key are kept or undone
        // together.
        answer = work(db);
        const bool succeeded = answer.status >= 200 && answer.status < 300;
        // A failed request stores nothing: its claim is undone with the rest.
        if (succeeded && key)
            db.execute("UPDATE idempotency_keys SET status = $1, response = $2 "
                       "WHERE organization_id = $3 AND idempotency_key = $4",
                       {std::int64_t(answer.status), answer.body, organizationId, *key});
        return succeeded;
    }

    // Called once, after write(): without a reply function the body is moved out of the answer.
    void send(RequestContext &ctx)
    {
        if (replayed)
            ctx.setHeader("Idempotent-Replayed", "true");
        if (reply)
            reply(ctx, answer);
        else
            ctx.sendJsonText(answer.status, std::move(answer.body));
    }
};

} // namespace

void answerOnce(RequestContext &ctx, const std::string &endpoint, const Json &body, OnceWork work, OnceReply reply)
{
    // Shared, because the callbacks handed to the write group can outlive this call.
    auto once = std::make_shared<OnceWrite>();
    if (const auto header = ctx.header("Idempotency-Key")) {
        once->key = readKey(*header);
        once->request = fingerprint(endpoint, body);
    }
    once->organizationId = ctx.session.organizationId;
    once->work = std::move(work);
    once->reply = std::move(reply);

    auto *groups = ctx.app.pool.database().writeGroups();
    if (!groups) {
        auto &db = ctx.db();
        db::WriteTransaction transaction(db);
        // The commit comes before the answer, so a client is not told of a success that then fails
        // to commit.
        if (once->write(db))
            transaction.commit();
        once->send(ctx);
        return;
    }
    auto pending = std::make_shared<PendingAnswer>(ctx.answerLater());
    try {
        // The callback ignores the bool: an answer such as 404 is not kept but must still be sent.
        groups->submit([once](db::Connection &db) { return once->write(db); },
                       [once, pending](bool, const std::exception_ptr &failure) {
                           pending->finish([&](RequestContext &context) {
                               if (failure)
                                   std::rethrow_exception(failure);
                               once->send(context);
                           });
                       });
    } catch (...) {
        // Not handed in: answered here, with the failure.
        pending->finish([failure = std::current_exception()](RequestContext &) { std::rethrow_exception(failure); });
    }
}

std::int64_t pruneIdempotencyKeys(db::Connection &db, std::int64_t cutoffMicros)
{
    return db.execute("DELETE FROM idempotency_keys WHERE created_at < $1", {cutoffMicros});
}

IdempotencyPruner::IdempotencyPruner(db::ConnectionPool &pool, std::int64_t keepDays)
    : m_pool(pool), m_keepDays(keepDays)
{
    prune();
    m_thread = std::thread([this] {
        std::unique_lock lock(m_mutex);
        // The predicate is tested before each wait, so a stop set during a prune is noticed at
        // once. The lock is released while pruning so that the destructor need not wait for the
        // database to set the flag.
        while (!m_wake.wait_for(lock, std::chrono::hours(1), [this] { return m_stopping; })) {
            lock.unlock();
            prune();
            lock.lock();
        }
    });
}

IdempotencyPruner::~IdempotencyPruner()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    // Waits for a prune under way, since the thread uses this object's members.
    m_thread.join();
}

void IdempotencyPruner::prune()
{
    // An exception leaving the thread's function would end the process; logged here, it only
    // delays the deletion until the next hourly pass.
    try {
        auto connection = m_pool.acquire();
        // Days to microseconds: 7 days are 604,800,000,000.
        const auto cutoff = nowMicros() - m_keepDays * 24 * 3600 * std::int64_t(1'000'000);
        if (const auto pruned = pruneIdempotencyKeys(*connection, cutoff); pruned > 0)
            logLine("Forgot " + std::to_string(pruned) + " idempotency keys older than " + std::to_string(m_keepDays)
                    + " days");
    } catch (const std::exception &error) {
        logLine(std::string("Could not forget old idempotency keys: ") + error.what());
    }
}

} // namespace kelmora::server::http
