/*
 * Records a sale and answers listing and single-sale requests. A posted body is turned into a
 * SaleInput, its figures are checked against each other, and only then is a closure over storeSale
 * handed to answerOnce, so a body that fails these checks never reaches the stock. storeSale looks
 * up the customer, lowers the stock, inserts the sale and its lines, and builds the 201 answer
 * from those same values. Reads go by the session's organisation and share the JSON layout in
 * sale_json.
 */
#include "http/customer_json.h"
#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/routes.h"
#include "http/sale_figures.h"
#include "http/sale_json.h"
#include "http/sale_listing.h"
#include "util/ids.h"
#include "util/time.h"

#include <map>

namespace kelmora::server::http {
namespace {

constexpr std::size_t kMaxLines = 1000;
// With at most 1000 lines of 1'000'000'000 each, one product's summed quantity stays at or below
// 10^12, well within 64 bits.
constexpr std::int64_t kMaxQuantity = 1'000'000'000;

struct LineInput {
    std::string id; // made with the request, not on the writing thread
    std::string productId;
    std::int64_t quantity = 0;
    money::Cents priceAtSale = 0;
};

// Filled by readSale and then moved into the write closure, so it owns all its data. An absent
// tendered or change stays distinct from 0 for the figures check; storeSale writes both as 0.
struct SaleInput {
    std::string id;
    std::optional<std::string> customerId;
    std::string transactionDate; // kept exactly as received
    money::Cents total = 0, discount = 0;
    std::optional<money::Cents> tendered, change;
    std::string paymentMethod;
    std::vector<LineInput> lines;
};

money::Cents nonNegative(money::Cents cents, const char *key)
{
    if (cents < 0)
        throw badRequest(std::string("Invalid field '") + key + "': must not be negative");
    return cents;
}

// A missing key and a JSON null both count as not given; a negative amount is a 400.
std::optional<money::Cents> optionalNonNegative(const Json &body, const char *key)
{
    const auto value = body.find(key);
    if (value == body.end() || value->is_null())
        return std::nullopt;
    return nonNegative(field::requireAmount(body, key), key);
}

// 422 naming the first figure that does not add up.
void requireFiguresAddUp(const SaleInput &in)
{
    // The values are matched by position to SaleFigures' members, and total and discount have the
    // same type, so swapping them would still compile. For example, lines of 2 x 300 and 1 x 500
    // make 1100; with discount 100 the total must be 1000, and 1500 tendered needs change 500.
    SaleFigures figures{{}, in.total, in.discount, in.tendered, in.change};
    for (const auto &line : in.lines)
        figures.lines.push_back({line.quantity, line.priceAtSale});
    if (auto problem = figureThatDoesNotAddUp(figures))
        throw HttpError(422, *problem);
}

SaleInput readSale(const Json &body)
{
    SaleInput in;
    in.customerId = field::optionalText(body, "customerId");
    in.transactionDate = field::requireText(body, "transactionDate");
    // The parsed moment is not kept: parsing only validates the text. Listings are ordered by the
    // server's created_at, not by this date.
    if (!parseIsoDateTime(in.transactionDate))
        throw badRequest("Invalid field 'transactionDate': expected an ISO 8601 date-time");
    in.total = nonNegative(field::requireAmount(body, "totalAmount"), "totalAmount");
    in.paymentMethod = field::requireText(body, "paymentMethod");
    if (in.paymentMethod.empty())
        throw badRequest("Invalid field 'paymentMethod': must not be empty");
    // Not passed through nonNegative like the other amounts: its range depends on the lines' sum,
    // so it is left to requireFiguresAddUp, once the lines are known.
    in.discount = field::optionalAmount(body, "discount");
    in.tendered = optionalNonNegative(body, "amountTendered");
    in.change = optionalNonNegative(body, "changeAmount");

    const auto items = body.find("cartItems");
    if (items == body.end() || !items->is_array() || items->empty())
        throw badRequest("Invalid field 'cartItems': expected a non-empty array of sale lines");
    if (items->size() > kMaxLines)
        throw badRequest("A sale may have at most " + std::to_string(kMaxLines) + " lines");
    for (const Json &item : *items) {
        if (!item.is_object())
            throw badRequest("Invalid field 'cartItems': every line must be an object");
        LineInput line;
        line.productId = field::requireText(item, "productId");
        line.quantity = field::requireInteger(item, "quantity", 1, kMaxQuantity);
        line.priceAtSale = nonNegative(field::requireAmount(item, "priceAtSale"), "priceAtSale");
        // Every stored figure and report sum stays far inside 64-bit cents.
        if (line.priceAtSale > 0 && line.quantity > money::kMaxCents / line.priceAtSale)
            throw badRequest("Invalid sale line: quantity times priceAtSale is too large");
        line.id = newRecordId();
        in.lines.push_back(std::move(line));
    }
    in.id = newRecordId();
    return in;
}

// The sale with `id`, or nothing.
std::optional<Json> loadSale(db::Connection &db, const std::string &org, const std::string &id)
{
    const auto sales = db.query(std::string("SELECT ") + kSaleColumns
                                    + " FROM sales WHERE organization_id = $1 AND id = $2",
                                {org, id});
    if (sales.empty())
        return std::nullopt;
    // salesJson gives one value for each row passed in, so the first exists here.
    return salesJson(db, org, sales).at(0);
}

// A column's value as a stored row holds it.
std::optional<std::string> column(const db::Value &value)
{
    if (const auto *number = std::get_if<std::int64_t>(&value))
        return std::to_string(*number);
    if (const auto *text = std::get_if<std::string>(&value))
        return *text;
    return std::nullopt;
}

// Stores the sale and answers it, written from the values stored (the same
// text as reading it back, without the queries).
Answer storeSale(db::Connection &db, const std::string &org, const std::string &userId, const SaleInput &in)
{
    static const std::string findCustomer =
        std::string("SELECT ") + kCustomerColumns + " FROM customers WHERE organization_id = $1 AND id = $2";
    static const std::string insertSale = std::string("INSERT INTO sales (") + kSaleColumns
                                          + ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11)";
    // Looked up before any write, so an unknown customer fails with the stock untouched. An id
    // belonging to another organisation is not found either.
    std::optional<std::string> customer;
    if (in.customerId) {
        const auto rows = db.query(findCustomer, {org, *in.customerId});
        if (rows.empty())
            throw notFound("Customer not found");
        customer.emplace();
        appendCustomerText(*customer, rows[0]);
    }

    // Lower the stock product by product, in a fixed order so that two
    // sales of the same products never wait for each other in a cycle;
    // each lowering is a new version of the product.
    std::map<std::string, std::int64_t> soldByProduct;
    // Lines of the same product are summed first: quantities 2 and 3 become one lowering by 5,
    // checked against the stock as a whole. The map's key order is the fixed order.
    for (const auto &line : in.lines)
        soldByProduct[line.productId] += line.quantity;
    std::map<std::string, std::pair<std::string, db::Value>> nameAndSku;
    // One moment serves the products' updated_at and the sale's created_at.
    const auto now = nowMicros();
    for (const auto &[productId, quantity] : soldByProduct) {
        // The stock test and the lowering are one statement, so no other sale can slip in between.
        // Stock 5 with 5 requested leaves 0 and returns a row; stock 4 changes nothing and returns
        // none.
        const auto changed = db.query("UPDATE products SET stock = stock - $1, version = version + 1, updated_at = $2 "
                                      "WHERE organization_id = $3 AND id = $4 AND stock >= $1 RETURNING name, sku",
                                      {quantity, now, org, productId});
        if (changed.size() == 1) {
            nameAndSku[productId] = {changed[0].text(0), changed[0].isNull(1) ? db::Value() : db::Value(changed[0].text(1))};
            continue;
        }
        // No row came back, which means either an unknown product or too little stock; this query
        // tells the 404 from the 409. Throwing here leaves earlier products already lowered on
        // this connection, and this function does no rollback itself.
        const auto rows = db.query("SELECT name, stock FROM products WHERE organization_id = $1 AND id = $2",
                                   {org, productId});
        if (rows.empty())
            throw notFound("Product not found: " + productId);
        throw HttpError(409, "Insufficient stock for " + rows[0].text(0) + ": " + std::to_string(rows[0].integer(1))
                                 + " left, " + std::to_string(quantity) + " requested");
    }

    const std::string &saleId = in.id;
    // The order must match kSaleColumns, since these values feed both the insert and the answer,
    // where appendSale reads them by index (total is 5, created_at is 10).
    const db::Params sale{saleId,
                          org,
                          userId,
                          in.customerId ? db::Value(*in.customerId) : db::Value(),
                          in.transactionDate,
                          in.total,
                          in.paymentMethod,
                          in.discount,
                          in.tendered.value_or(0),
                          in.change.value_or(0),
                          now};
    db.execute(insertSale, sale);
    std::vector<db::Row> items;
    items.reserve(in.lines.size());
    std::int64_t position = 0;
    for (const auto &line : in.lines) {
        // Cannot miss: the loop above either filled in every sold product or threw.
        const auto &[name, sku] = nameAndSku.at(line.productId);
        const std::string &itemId = line.id;
        // Positions count from 0 in the order of the request; sortLines uses them to restore that
        // order when the sale is read back.
        db.execute("INSERT INTO sale_items (id, organization_id, sale_id, position, product_id, quantity, "
                   "price_cents, product_name, product_sku) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                   {itemId, org, saleId, position++, line.productId, line.quantity, line.priceAtSale, name, sku});
        // The seven columns of kSaleItemColumns in their order, without the organisation and
        // position that the insert also stores.
        items.emplace_back(std::vector<std::optional<std::string>>{
            itemId, saleId, line.productId, std::to_string(line.quantity), std::to_string(line.priceAtSale), name,
            column(sku)});
    }

    std::vector<std::optional<std::string>> saleColumns;
    saleColumns.reserve(sale.size());
    for (const auto &value : sale)
        saleColumns.push_back(column(value));
    std::string text = "{\"data\":";
    // A null customer leaves the "customer" key out, while "customerId" is still written as null.
    appendStoredSaleText(text, db::Row(std::move(saleColumns)), items, customer ? &*customer : nullptr);
    text += '}';
    return {201, std::move(text)};
}

void recordSale(RequestContext &ctx)
{
    const Json body = ctx.body();
    SaleInput in = readSale(body);
    // Runs before the input is moved into the closure below, after which `in` must not be used.
    requireFiguresAddUp(in);
    // Runs once the handler has returned: it holds what it needs.
    auto write = [org = ctx.session.organizationId, user = ctx.session.userId,
                        in = std::move(in)](db::Connection &db) { return storeSale(db, org, user, in); };
    answerOnce(ctx, "POST transactions", body, std::move(write));
}

void getSale(RequestContext &ctx)
{
    // Another organisation's sale gives the same 404 as one that does not exist.
    auto sale = loadSale(ctx.db(), ctx.session.organizationId, ctx.pathParam(1));
    if (!sale)
        throw notFound("Transaction not found");
    ctx.sendData(200, *sale);
}

} // namespace

void registerSaleRoutes(Router &router)
{
    // The defaults apply to these routes: a token is required, reads run in the Reading lane and
    // the post in the Writing lane.
    router.get("/api/v1/transactions", listSales);
    router.post("/api/v1/transactions", recordSale);
    // transactions/count is registered with the reports, before this pattern.
    router.get(R"(/api/v1/transactions/([^/]+))", getSale);
}

} // namespace kelmora::server::http
