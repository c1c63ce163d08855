/*
 * Serves an organisation's customers as JSON: list, count, read, create, update and delete. The
 * statements here are bound to the session's organisation id, so another organisation's customer
 * looks the same as a missing one. Request bodies go through readCustomer before any SQL runs, and
 * create and update answer with the row read back from the table.
 */
#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/routes.h"
#include "http/customer_json.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace kelmora::server::http {
namespace {

// A body after readCustomer: the name is trimmed and not empty, and an optional without a value
// means that the column gets none.
struct CustomerInput {
    std::string name;
    std::optional<std::string> email, phone, address;
};

// Optional texts are kept trimmed; an empty one is stored as no value.
std::optional<std::string> trimmedOrNone(const std::optional<std::string> &value)
{
    if (!value)
        return std::nullopt;
    std::string trimmed = text::trim(*value);
    if (trimmed.empty())
        return std::nullopt;
    return trimmed;
}

CustomerInput readCustomer(const Json &body)
{
    CustomerInput in;
    in.name = text::trim(field::requireText(body, "name"));
    if (in.name.empty())
        throw badRequest("Customer name must not be empty");
    in.email = trimmedOrNone(field::optionalText(body, "email"));
    in.phone = trimmedOrNone(field::optionalText(body, "phone"));
    in.address = trimmedOrNone(field::optionalText(body, "address"));
    return in;
}

// Turns a missing text into a default-built db::Value, so the column holds no value rather than an
// empty string.
db::Value optionalValue(const std::optional<std::string> &value)
{
    return value ? db::Value(*value) : db::Value();
}

Json requireCustomer(db::Connection &db, const std::string &org, const std::string &id)
{
    auto customer = loadCustomer(db, org, id);
    if (!customer)
        throw notFound("Customer not found");
    return *customer;
}

void listCustomers(RequestContext &ctx)
{
    Json data = Json::array();
    // The id breaks ties between customers of the same name, so the list keeps one order from call
    // to call.
    for (const auto &row : ctx.db().query(std::string("SELECT ") + kCustomerColumns
                                              + " FROM customers WHERE organization_id = $1 ORDER BY name, id",
                                          {ctx.session.organizationId}))
        data.push_back(customerJson(row));
    ctx.sendData(200, data);
}

void countCustomers(RequestContext &ctx)
{
    // COUNT(*) yields one row even when there are no customers, so at(0) has a row to read.
    const auto count = ctx.db()
                           .query("SELECT COUNT(*) FROM customers WHERE organization_id = $1",
                                  {ctx.session.organizationId})
                           .at(0)
                           .integer(0);
    ctx.sendData(200, Json{{"count", count}});
}

void createCustomer(RequestContext &ctx)
{
    const Json body = ctx.body();
    // readCustomer runs while the lambda is being built, so a bad body throws before answerOnce is
    // called. The captures are copies, so the write does not depend on ctx.
    auto write = [in = readCustomer(body), org = ctx.session.organizationId](db::Connection &db) {
        const std::string id = newRecordId();
        // $7 fills both created_at and updated_at, so a new record carries two equal times.
        db.execute("INSERT INTO customers (id, organization_id, name, email, phone, address, created_at, updated_at) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
                   {id, org, in.name, optionalValue(in.email), optionalValue(in.phone), optionalValue(in.address),
                    nowMicros()});
        // With the replace handler, dump puts a replacement character where a text is not valid
        // UTF-8 instead of throwing.
        return Answer{201, Json{{"data", requireCustomer(db, org, id)}}.dump(-1, ' ', false, Json::error_handler_t::replace)};
    };
    answerOnce(ctx, "POST customers", body, std::move(write));
}

void updateCustomer(RequestContext &ctx)
{
    const CustomerInput in = readCustomer(ctx.body());
    const std::string id = ctx.pathParam(1);
    auto &db = ctx.db();
    db::WriteTransaction transaction(db);
    // The whole record is replaced: an email, phone or address left out of the body is cleared,
    // not kept.
    const auto changed = db.execute(
        "UPDATE customers SET name = $1, email = $2, phone = $3, address = $4, updated_at = $5 "
        "WHERE organization_id = $6 AND id = $7",
        {in.name, optionalValue(in.email), optionalValue(in.phone), optionalValue(in.address), nowMicros(),
         ctx.session.organizationId, id});
    if (changed == 0)
        throw notFound("Customer not found");
    // Read back before the commit, inside the same transaction, so the answer shows the row as
    // this update left it.
    Json customer = requireCustomer(db, ctx.session.organizationId, id);
    transaction.commit();
    ctx.sendData(200, customer);
}

void getCustomer(RequestContext &ctx)
{
    ctx.sendData(200, requireCustomer(ctx.db(), ctx.session.organizationId, ctx.pathParam(1)));
}

void deleteCustomer(RequestContext &ctx)
{
    // The number of removed rows tells whether the customer existed, so no lookup is needed
    // beforehand.
    const auto removed = ctx.db().execute("DELETE FROM customers WHERE organization_id = $1 AND id = $2",
                                          {ctx.session.organizationId, ctx.pathParam(1)});
    if (removed == 0)
        throw notFound("Customer not found");
    ctx.sendMessage(200, "Customer deleted");
}

} // namespace

void registerCustomerRoutes(Router &router)
{
    router.get("/api/v1/customers", listCustomers);
    router.post("/api/v1/customers", createCustomer);
    // "count" also fits the id pattern registered below it, so keep this route ahead of that one.
    router.get("/api/v1/customers/count", countCustomers);
    router.get(R"(/api/v1/customers/([^/]+))", getCustomer);
    router.put(R"(/api/v1/customers/([^/]+))", updateCustomer);
    router.del(R"(/api/v1/customers/([^/]+))", deleteCustomer);
}

} // namespace kelmora::server::http
