#include "http/sale_listing.h"

#include "http/http_error.h"
#include "http/sale_json.h"
#include "util/log.h"

#include <charconv>
#include <future>
#include <memory>

namespace kelmora::server::http {
namespace {

constexpr std::int64_t kDefaultLimit = 50;

// Newest first; the id breaks ties between sales of the same moment. The
// (organization_id, created_at, id, total_cents) index is walked backwards.
constexpr const char *kNewestFirst = " ORDER BY created_at DESC, id DESC";

// Where a listing starts: the sale (created_at, id) and those older.
struct Position {
    std::int64_t createdAt = 0;
    std::string id;
};

// "created_at <= X AND (created_at < X OR id <op> Y)": the first half
// bounds the index range, the second sorts out sales of the same moment.
std::string olderThan(const Position &position, const char *idOperator, db::Params &params)
{
    params.emplace_back(position.createdAt);
    const std::string at = '$' + std::to_string(params.size());
    params.emplace_back(position.id);
    const std::string id = '$' + std::to_string(params.size());
    return " AND created_at <= " + at + " AND (created_at < " + at + " OR id " + idOperator + " " + id + ")";
}

// `asOf` is "<microseconds>.<id>" of the newest sale of a listing's first
// page, as that page's answer gave it.
std::string asOfText(const db::Row &sale) { return sale.text(10) + "." + sale.text(0); }

std::optional<Position> parseAsOf(RequestContext &ctx)
{
    const auto value = ctx.query("asOf");
    if (!value)
        return std::nullopt;
    const auto dot = value->find('.');
    Position position;
    if (dot != std::string::npos) {
        const auto [ptr, ec] = std::from_chars(value->data(), value->data() + dot, position.createdAt);
        if (ec == std::errc() && ptr == value->data() + dot && dot + 1 < value->size()) {
            position.id = value->substr(dot + 1);
            return position;
        }
    }
    throw badRequest("Query parameter 'asOf' must be the value a first page of this listing gave");
}

void sendPage(RequestContext &ctx)
{
    const std::int64_t page = ctx.queryInteger("page", 1, 1, 1'000'000'000);
    const std::int64_t limit = ctx.queryInteger("limit", kDefaultLimit, 1, std::int64_t(kSaleBatch));
    const auto asOf = parseAsOf(ctx);
    const std::string &org = ctx.session.organizationId;

    db::Params params{org};
    std::string sql = std::string("SELECT ") + kSaleColumns + " FROM sales WHERE organization_id = $1";
    if (asOf)
        sql += olderThan(*asOf, "<=", params);
    params.emplace_back(limit);
    sql += std::string(kNewestFirst) + " LIMIT $" + std::to_string(params.size());
    params.emplace_back((page - 1) * limit);
    sql += " OFFSET $" + std::to_string(params.size());

    auto &db = ctx.db();
    const auto rows = db.query(sql, params);
    Json answer = Json::object();
    answer["data"] = salesJson(db, org, rows);
    answer["page"] = page;
    answer["limit"] = limit;
    if (asOf)
        answer["asOf"] = ctx.query("asOf").value();
    else if (page == 1 && !rows.empty())
        answer["asOf"] = asOfText(rows.front());
    ctx.send(200, answer);
}

// Every sale of one organisation, a batch at a time, on a connection of its
// own: the answer is read and written after the handler has returned. The
// next batch is read from the database on a thread of its own while this
// one is written as text, so that the database's work and ours overlap.
class SaleStream {
public:
    SaleStream(db::ConnectionPool &pool, std::string org) : m_pool(pool), m_org(std::move(org)) {}

    bool next(std::string &chunk)
    {
        SaleBatch batch;
        if (!m_lease) {
            m_lease.emplace(m_pool.acquire());
            m_batchSize = saleBatch((*m_lease)->kind());
            chunk = "{\"data\":[";
            batch = read();
        } else {
            batch = m_ahead.get();
        }
        const bool more = batch.sales.size() == m_batchSize;
        if (more)
            m_ahead = std::async(std::launch::async, [this] { return read(); });
        if (!batch.sales.empty()) {
            if (!m_first)
                chunk += ',';
            m_first = false;
            appendSalesText(batch, m_org, chunk);
        }
        if (more)
            return true;
        chunk += "]}";
        m_lease.reset(); // the connection goes back as soon as it is done
        return false;
    }

private:
    // The batch after the last one read (the first one at the start).
    SaleBatch read()
    {
        db::Params params{m_org};
        std::string sql = std::string("SELECT ") + kSaleColumns + " FROM sales WHERE organization_id = $1";
        if (m_last)
            sql += olderThan(*m_last, "<", params);
        params.emplace_back(std::int64_t(m_batchSize));
        sql += std::string(kNewestFirst) + " LIMIT $" + std::to_string(params.size());
        auto rows = (*m_lease)->query(sql, params);
        if (!rows.empty())
            m_last = Position{rows.back().integer(10), rows.back().text(0)};
        return readSaleBatch(**m_lease, m_org, std::move(rows));
    }

    db::ConnectionPool &m_pool;
    std::string m_org;
    std::optional<db::ConnectionPool::Lease> m_lease;
    std::size_t m_batchSize = 0;
    std::optional<Position> m_last; // written only by the read under way
    bool m_first = true;
    // Declared last: destroying it waits for a read under way, which uses
    // the members above.
    std::future<SaleBatch> m_ahead;
};

} // namespace

void listSales(RequestContext &ctx)
{
    if (ctx.query("page") || ctx.query("limit") || ctx.query("asOf")) {
        sendPage(ctx);
        return;
    }
    auto stream = std::make_shared<SaleStream>(ctx.app.pool, ctx.session.organizationId);
    ctx.stream(200, "application/json; charset=utf-8", [stream](std::string &chunk) { return stream->next(chunk); });
}

} // namespace kelmora::server::http
