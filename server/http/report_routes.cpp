/*
 * Answers report requests with counts and sums read from the database, filtered by the
 * organization of the request's session. Day parameters are parsed before the handler's own query
 * runs, so a malformed date ends in a 400 by way of badRequest. A parsed day becomes a half-open
 * range on created_at, from its start up to but not including its end. Handlers write their JSON
 * through the context, and the session they read must have been filled by the router's token check
 * first.
 */
#include "http/http_error.h"
#include "http/routes.h"
#include "util/time.h"

namespace kelmora::server::http {
namespace {

constexpr int kTrendDays = 7;
constexpr int kTopProducts = 5;

// The day named by ?date= ("today" or YYYY-MM-DD), in the server's time
// zone; a sale belongs to the day on which the server recorded it.
std::optional<LocalDay> requestedDay(RequestContext &ctx)
{
    const auto value = ctx.query("date");
    // A missing date is no error, and callers choose what it means: all time in countSales, seven
    // days in salesTrend, today in topProducts.
    if (!value)
        return std::nullopt;
    auto day = parseLocalDay(*value);
    if (!day)
        throw badRequest("Query parameter 'date' must be \"today\" or a date YYYY-MM-DD");
    return day;
}

void countSales(RequestContext &ctx)
{
    const auto day = requestedDay(ctx);
    db::Params params{ctx.session.organizationId};
    std::string sql = "SELECT COUNT(*) FROM sales WHERE organization_id = $1";
    if (day) {
        // Placeholders are numbered by position, so start and end must be appended in this order
        // after the organization id.
        sql += " AND created_at >= $2 AND created_at < $3";
        params.emplace_back(day->start);
        params.emplace_back(day->end);
    }
    // COUNT without GROUP BY yields one row even when no sale matches, so at(0) has a row to read.
    ctx.sendData(200, Json{{"count", ctx.db().query(sql, params).at(0).integer(0)}});
}

Json dayFigures(db::Connection &db, const std::string &org, const LocalDay &day)
{
    // SUM over no rows is NULL; COALESCE makes it 0, so a day without sales still gets an entry.
    const auto row = db.query("SELECT COALESCE(SUM(total_cents), 0), COUNT(*) FROM sales "
                              "WHERE organization_id = $1 AND created_at >= $2 AND created_at < $3",
                              {org, day.start, day.end})
                         .at(0);
    Json entry = Json::object();
    entry["date"] = day.text;
    entry["totalSales"] = money::fromCents(row.integer(0));
    entry["count"] = row.integer(1);
    return entry;
}

// One entry for the requested day, or the last seven days, newest first.
void salesTrend(RequestContext &ctx)
{
    const auto day = requestedDay(ctx);
    Json data = Json::array();
    if (day) {
        data.push_back(dayFigures(ctx.db(), ctx.session.organizationId, *day));
    } else {
        // The clock is read once, so the days stay consecutive even if midnight passes while the
        // queries run.
        LocalDay current = localDayOf(nowMicros());
        for (int i = 0; i < kTrendDays; ++i) {
            data.push_back(dayFigures(ctx.db(), ctx.session.organizationId, current));
            // One microsecond before a day's start lies in the day before, however long that day
            // was. Subtracting 24 hours could skip or repeat a date when the clocks change.
            current = localDayOf(current.start - 1);
        }
    }
    ctx.sendData(200, data);
}

void topProducts(RequestContext &ctx)
{
    const LocalDay day = requestedDay(ctx).value_or(localDayOf(nowMicros()));
    // Equal quantities are ordered by product id, which keeps the cut at the limit stable. Revenue
    // is summed from the lines' own prices, not from total_cents.
    const auto rows = ctx.db().query(
        "SELECT i.product_id, SUM(i.quantity) AS sold, SUM(i.quantity * i.price_cents), "
        "(SELECT p.name FROM products p WHERE p.organization_id = $1 AND p.id = i.product_id) "
        "FROM sale_items i JOIN sales s ON s.id = i.sale_id "
        "WHERE s.organization_id = $1 AND i.organization_id = $1 AND s.created_at >= $2 AND s.created_at < $3 "
        "GROUP BY i.product_id ORDER BY sold DESC, i.product_id LIMIT $4",
        {ctx.session.organizationId, day.start, day.end, std::int64_t{kTopProducts}});
    Json data = Json::array();
    for (const auto &row : rows) {
        Json entry = Json::object();
        entry["productId"] = row.text(0);
        // The subquery gives NULL when the organization has no product row with that id; the entry
        // then stays in the list with a null name.
        entry["name"] = row.isNull(3) ? Json(nullptr) : Json(row.text(3));
        entry["quantity"] = row.integer(1);
        entry["revenue"] = money::fromCents(row.integer(2));
        data.push_back(std::move(entry));
    }
    ctx.sendData(200, data);
}

std::optional<LocalDay> dayParameter(RequestContext &ctx, const char *key)
{
    const auto value = ctx.query(key);
    if (!value)
        return std::nullopt;
    auto day = parseLocalDay(*value);
    if (!day)
        throw badRequest(std::string("Query parameter '") + key + "' must be \"today\" or a date YYYY-MM-DD");
    return day;
}

// The number of sales and their total in cents, over all time or the days
// from `from` to `to` (both included, either may be left out), by the day
// on which the server recorded each sale.
void salesSummary(RequestContext &ctx)
{
    const auto from = dayParameter(ctx, "from");
    const auto to = dayParameter(ctx, "to");
    db::Params params{ctx.session.organizationId};
    std::string sql = "SELECT COUNT(*), COALESCE(SUM(total_cents), 0) FROM sales WHERE organization_id = $1";
    if (from) {
        params.emplace_back(from->start);
        // The placeholder number is the parameter count after appending. With only `to` given, its
        // bound is $2; with both given, `from` takes $2 and `to` takes $3.
        sql += " AND created_at >= $" + std::to_string(params.size());
    }
    if (to) {
        // Comparing with the end of the last day counts that day whole, so equal `from` and `to`
        // cover one day. A `from` later than `to` matches nothing and gives zeros.
        params.emplace_back(to->end);
        sql += " AND created_at < $" + std::to_string(params.size());
    }
    const auto row = ctx.db().query(sql, params).at(0);
    Json data = Json::object();
    data["count"] = row.integer(0);
    data["totalCents"] = row.integer(1);
    ctx.sendData(200, data);
}

void countUsers(RequestContext &ctx)
{
    const auto count = ctx.db()
                           .query("SELECT COUNT(*) FROM users WHERE organization_id = $1",
                                  {ctx.session.organizationId})
                           .at(0)
                           .integer(0);
    ctx.sendData(200, Json{{"count", count}});
}

} // namespace

// The default access and lane apply: a bearer token is required, which is what fills
// session.organizationId, and the handlers run on the reading pool. These paths hold no regex
// characters, so they are matched by plain comparison.
void registerReportRoutes(Router &router)
{
    router.get("/api/v1/transactions/count", countSales);
    router.get("/api/v1/reports/sales-trend", salesTrend);
    router.get("/api/v1/reports/top-products", topProducts);
    router.get("/api/v1/reports/sales-summary", salesSummary);
    router.get("/api/v1/users/count", countUsers);
}

} // namespace kelmora::server::http
