/*
 * Answers the product requests: listing with search and filters, creating, reading, updating and
 * deleting, each within the session's organisation. A single product travels as a Json object
 * built from its row, while a list is written as text straight from the rows. Both updates pass
 * through one function that raises the version in a transaction; that version goes out as the ETag
 * and is compared with a later If-Match. Creating goes through answerOnce, so its work and its
 * reply run apart from the handler and share nothing but the answer's text.
 */
#include "http/entity_tags.h"
#include "http/http_error.h"
#include "http/idempotency.h"
#include "http/product_json.h"
#include "http/routes.h"
#include "storage/product_search.h"
#include "storage/search_copy.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"


namespace kelmora::server::http {
namespace {

constexpr std::int64_t kMaxStock = 1'000'000'000'000;
// Inclusive, as the list filter compares with <=: a stock of 10 counts as low, 11 does not.
constexpr std::int64_t kLowStock = 10;
constexpr const char *kColumns = kProductColumns;

Json textOrNull(const db::Row &row, std::size_t i)
{
    // A NULL column becomes an explicit JSON null, so the key is present in the answer either way.
    return row.isNull(i) ? Json(nullptr) : Json(row.text(i));
}

Json storedJsonOrNull(const db::Row &row, std::size_t i)
{
    if (row.isNull(i))
        return nullptr;
    // The last argument turns exceptions off: text that does not parse gives a discarded value
    // instead of throwing.
    return Json::parse(row.text(i), nullptr, false);
}

Json productJson(const db::Row &row)
{
    // The numbers below are positions in kProductColumns, so a column added or moved there has to
    // be followed here. Json is an ordered type: the order of these assignments is the order of
    // the keys in the answer.
    Json p = Json::object();
    p["_id"] = row.text(0);
    p["organizationId"] = row.text(1);
    p["name"] = row.text(2);
    // Stored as whole cents and shown in units: 1234 becomes 12.34.
    p["price"] = money::fromCents(row.integer(3));
    p["stock"] = row.integer(4);
    p["sku"] = textOrNull(row, 5);
    p["category"] = textOrNull(row, 6);
    p["description"] = textOrNull(row, 7);
    p["attributes"] = storedJsonOrNull(row, 8);
    p["expiryDate"] = textOrNull(row, 9);
    p["images"] = storedJsonOrNull(row, 10);
    p["createdAt"] = formatUtc(row.integer(11));
    p["updatedAt"] = formatUtc(row.integer(12));
    // Read back by sendProduct, refuseStale, writeProduct and the reply in createProduct, which
    // all take it from this key.
    p["version"] = row.integer(13);
    return p;
}

// What a client may set on a product; everything else is the server's.
struct ProductInput {
    std::string name;
    money::Cents price = 0;
    std::int64_t stock = 0;
    // A full update writes all of these columns, so a field left unset replaces what was stored
    // rather than keeping it.
    std::optional<std::string> sku, category, description;
    std::optional<Json> attributes;
    // Written twice: the canonical text to expiry_date, which is shown, and the microseconds to
    // expiry_at, which the isExpired filter compares.
    std::optional<IsoDateTime> expiry;

    // The text stored in search_text. It is folded the same way as the term in listProducts, so
    // the two can be compared, and must be written again whenever name, SKU or category changes. A
    // missing SKU or category leaves an empty line.
    std::string searchText() const
    {
        return text::fold(name) + "\n" + text::fold(sku.value_or("")) + "\n" + text::fold(category.value_or(""));
    }
};

ProductInput readProduct(const Json &body)
{
    ProductInput in;
    // Trimmed before the check, so a name of nothing but blanks is refused as well.
    in.name = text::trim(field::requireText(body, "name"));
    if (in.name.empty())
        throw badRequest("Product name must not be empty");
    in.price = field::requireAmount(body, "price");
    // Checked after the conversion, so it is the amount in cents that must be above zero.
    if (in.price <= 0)
        throw badRequest("Product price must be greater than 0");
    in.stock = field::requireInteger(body, "stock", 0, kMaxStock);
    in.sku = field::optionalText(body, "sku");
    in.category = field::optionalText(body, "category");
    in.description = field::optionalText(body, "description");
    in.attributes = field::optionalObject(body, "attributes");
    in.expiry = field::optionalDateTime(body, "expiryDate");
    return in;
}

db::Value optionalValue(const std::optional<std::string> &value)
{
    // Keeps an absent text apart from an empty one, which is bound as text.
    return value ? db::Value(*value) : db::Value();
}

std::optional<Json> loadProduct(db::Connection &db, const std::string &org, const std::string &id)
{
    // With the organisation in the condition, another organisation's product looks the same as one
    // that does not exist.
    const auto rows = db.query(std::string("SELECT ") + kColumns
                                   + " FROM products WHERE organization_id = $1 AND id = $2",
                               {org, id});
    if (rows.empty())
        return std::nullopt;
    return productJson(rows[0]);
}

Json requireProduct(db::Connection &db, const std::string &org, const std::string &id)
{
    auto product = loadProduct(db, org, id);
    if (!product)
        throw notFound("Product not found");
    return *product;
}

// Answers about one product carry its version as ETag.
void sendProduct(RequestContext &ctx, int status, const Json &product)
{
    ctx.setHeader("ETag", entityTag(product["version"].get<std::int64_t>()));
    ctx.sendData(status, product);
}

// 412 with the product as it is now.
void refuseStale(RequestContext &ctx, const Json &product)
{
    // The current version goes along, so the client can merge its change with the product in the
    // body and try again without another read.
    ctx.setHeader("ETag", entityTag(product["version"].get<std::int64_t>()));
    Json body = Json::object();
    body["message"] = "The product has changed since it was read: it is now at version "
                      + std::to_string(product["version"].get<std::int64_t>());
    body["data"] = product;
    ctx.send(412, body);
}

// Writes one product with `set` (an UPDATE's SET list and its parameters,
// $1 onwards), raising its version. With If-Match, only the version the
// header names is changed; a product that has moved on is answered 412.
void writeProduct(RequestContext &ctx, const std::string &set, db::Params params)
{
    const std::string &org = ctx.session.organizationId;
    const std::string id = ctx.pathParam(1);
    const auto ifMatch = ctx.header("If-Match");
    auto &db = ctx.db();
    // The refusals and exceptions below leave before commit(), so nothing is kept on those paths.
    db::WriteTransaction transaction(db);
    // The numbering goes on after the caller's parameters. For updateStock, which passes one,
    // updated_at is $2, the organisation $3 and the id $4; a version condition would be $5.
    std::string sql = "UPDATE products SET " + set + ", version = version + 1, updated_at = $"
                      + std::to_string(params.size() + 1) + " WHERE organization_id = $"
                      + std::to_string(params.size() + 2) + " AND id = $" + std::to_string(params.size() + 3);
    // These three must be appended in the order in which the statement above numbered them.
    params.emplace_back(nowMicros());
    params.emplace_back(org);
    params.emplace_back(id);
    if (ifMatch) {
        const Json current = requireProduct(db, org, id);
        const auto version = current["version"].get<std::int64_t>();
        if (!ifMatchAllows(*ifMatch, version))
            return refuseStale(ctx, current);
        // Binds the update to the version just compared. Should the row change between the read
        // and the update, no row matches and the other change is not overwritten.
        params.emplace_back(version);
        sql += " AND version = $" + std::to_string(params.size());
    }
    // No row changed: requireProduct answers 404 if the product is gone, otherwise the client gets
    // the newer state with 412.
    if (db.execute(sql, params) == 0) {
        // Gone, or (on PostgreSQL) changed by another request meanwhile.
        const Json current = requireProduct(db, org, id);
        return refuseStale(ctx, current);
    }
    // Read inside the transaction, so the answer shows the row as this update left it, with the
    // raised version.
    Json product = requireProduct(db, org, id);
    transaction.commit();
    // Sent after the commit, so a commit that throws is not preceded by a 200.
    sendProduct(ctx, 200, product);
}

// A whole number from the query, or the fallback when the key is absent.
bool queryFlag(RequestContext &ctx, const char *key)
{
    // Absent, empty and "false" all mean false. The comparison is exact, so "1" or "TRUE" is a 400
    // rather than a silent false.
    const auto value = ctx.query(key);
    if (!value || value->empty() || *value == "false")
        return false;
    if (*value == "true")
        return true;
    throw badRequest(std::string("Query parameter '") + key + "' must be true or false");
}

void listProducts(RequestContext &ctx)
{
    // The bounds also keep the offset small: at most 10^9 pages of 100 rows, about 10^11, far
    // within 64 bits.
    const std::int64_t page = ctx.queryInteger("page", 1, 1, 1'000'000'000);
    const std::int64_t limit = ctx.queryInteger("limit", 20, 1, 100);
    // A missing or blank term ends up empty, which means no search at all.
    const std::string search = text::fold(text::trim(ctx.query("search").value_or("")));
    // Counting every match costs as much as reading them all: only done
    // when the client asks for the total.
    const bool withTotal = queryFlag(ctx, "withTotal");
    auto &db = ctx.db();

    // The organisation is $1 in the statements below. Each filter appends its value first and then
    // uses params.size() as its number: with both sku and isExpired given, they become $2 and $3.
    db::Params params{ctx.session.organizationId};
    std::string filters;
    // An exact code (a scanned barcode): the SKU as stored, case and all.
    if (const auto sku = ctx.query("sku")) {
        if (sku->empty())
            throw badRequest("Query parameter 'sku' must not be empty");
        params.emplace_back(*sku);
        filters += " AND sku = $" + std::to_string(params.size());
    }
    if (queryFlag(ctx, "isLowStock"))
        filters += " AND stock <= " + std::to_string(kLowStock);
    if (queryFlag(ctx, "isExpired")) {
        params.emplace_back(nowMicros());
        filters += " AND expiry_at IS NOT NULL AND expiry_at < $" + std::to_string(params.size());
    }
    // Pages count from 1: page 3 with a limit of 20 skips 40 rows.
    const std::int64_t offset = (page - 1) * limit;

    // A search alone is first looked for in the organisation's copy of the
    // search texts; a term found rare there goes straight to the index.
    std::optional<std::vector<db::Row>> rows;
    auto copyOutcome = db::CopySearch::Outcome::Unavailable;
    // searchCopy is given neither filters nor a total to compute, so it is asked for a plain
    // search alone.
    if (!search.empty() && !withTotal && filters.empty()) {
        auto found = db::searchCopy(db, ctx.session.organizationId, kColumns, search, limit, offset);
        // Page fills the rows at once, and Unavailable leads to the name order attempt. Another
        // outcome skips both and goes on to productSearch.
        copyOutcome = found.outcome;
        if (copyOutcome == db::CopySearch::Outcome::Page)
            rows = std::move(found.rows);
    }
    // A common term fills the page within the first rows in name order:
    // tried first, without asking the search index (the total needs the
    // index's conditions, so it goes the usual way).
    if (!search.empty() && !withTotal && copyOutcome == db::CopySearch::Outcome::Unavailable)
        rows = db::searchNameOrderPrefix(db, kColumns, filters, params, search, limit, offset);

    std::string where = filters;
    bool fromIndex = false;
    // Reached with a search when neither shortcut gave rows, which includes each search that wants
    // a total.
    if (!search.empty() && !rows) {
        const auto found = db::productSearch(db, search, params);
        where += found.condition;
        fromIndex = found.fromIndex;
    }
    // The page walks the (organization, name, id) index and stops once it is
    // full; a rare search term starts from the search index's few matches
    // instead ("+" keeps the name index out of that plan).
    where = (fromIndex ? " WHERE +organization_id = $1" : " WHERE organization_id = $1") + where;

    if (!rows) {
        // A copy, because the COUNT query below reuses params and has no placeholders for limit
        // and offset.
        db::Params pageParams = params;
        pageParams.emplace_back(limit);
        pageParams.emplace_back(offset);
        // The id breaks ties between equal names; without it such rows could repeat or go missing
        // from page to page. With the organisation as the sole parameter, the limit is $2 and the
        // offset $3.
        const std::string sql = std::string("SELECT ") + kColumns + " FROM products" + where
                                + " ORDER BY name, id LIMIT $" + std::to_string(params.size() + 1) + " OFFSET $"
                                + std::to_string(params.size() + 2);
        rows = db.query(sql, pageParams);
    }
    // Written straight from the rows (the same text as the JSON objects'
    // dump, without building them).
    std::string answer = "{\"data\":[";
    for (const auto &row : *rows) {
        // The text ends in '[' just before the first product; after that it ends with the previous
        // object.
        if (answer.back() != '[')
            answer += ',';
        appendProductJson(answer, row);
    }
    answer += "],\"page\":" + std::to_string(page) + ",\"limit\":" + std::to_string(limit);
    if (withTotal)
        answer += ",\"total\":"
                  + std::to_string(db.query("SELECT COUNT(*) FROM products" + where, params).at(0).integer(0));
    answer += '}';
    ctx.sendJsonText(200, std::move(answer));
}

void createProduct(RequestContext &ctx)
{
    const Json body = ctx.body();
    // readProduct runs while the lambda is being built, so a faulty body is answered 400 before
    // answerOnce is called. Input and organisation are held by value because the work may run
    // after ctx is gone.
    auto write = [in = readProduct(body), org = ctx.session.organizationId](db::Connection &db) {
        const std::string id = newRecordId();
        // $13 stands twice, so both timestamps start out equal. The version is not set here; it
        // comes back with the read below.
        db.execute("INSERT INTO products (id, organization_id, name, search_text, price_cents, stock, sku, category, "
                   "description, attributes, expiry_date, expiry_at, images, created_at, updated_at) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, NULL, $13, $13)",
                   {id, org, in.name, in.searchText(), in.price, in.stock, optionalValue(in.sku),
                    optionalValue(in.category), optionalValue(in.description),
                    in.attributes ? db::Value(in.attributes->dump()) : db::Value(),
                    in.expiry ? db::Value(in.expiry->canonical) : db::Value(),
                    in.expiry ? db::Value(in.expiry->epochMicros) : db::Value(), nowMicros()});
        return Answer{201, Json{{"data", requireProduct(db, org, id)}}.dump(-1, ' ', false, Json::error_handler_t::replace)};
    };
    answerOnce(ctx, "POST products", body, std::move(write), [](RequestContext &context, const Answer &answer) {
        // The reply has nothing but the answer's text to go by, so the version for the ETag is
        // parsed out of it.
        context.setHeader("ETag", entityTag(Json::parse(answer.body)["data"]["version"].get<std::int64_t>()));
        context.sendJsonText(answer.status, answer.body);
    });
}

void updateProduct(RequestContext &ctx)
{
    const ProductInput in = readProduct(ctx.body());
    // Ten values for $1 to $10, in the order of the SET list; writeProduct numbers its own from
    // $11.
    writeProduct(ctx,
                 "name = $1, search_text = $2, price_cents = $3, stock = $4, sku = $5, category = $6, "
                 "description = $7, attributes = $8, expiry_date = $9, expiry_at = $10",
                 {in.name, in.searchText(), in.price, in.stock, optionalValue(in.sku), optionalValue(in.category),
                  optionalValue(in.description), in.attributes ? db::Value(in.attributes->dump()) : db::Value(),
                  in.expiry ? db::Value(in.expiry->canonical) : db::Value(),
                  in.expiry ? db::Value(in.expiry->epochMicros) : db::Value()});
}

void updateStock(RequestContext &ctx)
{
    const std::int64_t stock = field::requireInteger(ctx.body(), "stock", 0, kMaxStock);
    // Sets the absolute stock, not a difference. The search text stays valid, as none of its
    // fields change.
    writeProduct(ctx, "stock = $1", {stock});
}

void getProduct(RequestContext &ctx)
{
    sendProduct(ctx, 200, requireProduct(ctx.db(), ctx.session.organizationId, ctx.pathParam(1)));
}

void deleteProduct(RequestContext &ctx)
{
    const auto removed = ctx.db().execute("DELETE FROM products WHERE organization_id = $1 AND id = $2",
                                          {ctx.session.organizationId, ctx.pathParam(1)});
    // The row count tells whether there was such a product, so deleting it a second time answers
    // 404.
    if (removed == 0)
        throw notFound("Product not found");
    ctx.sendMessage(200, "Product deleted");
}

} // namespace

void registerProductRoutes(Router &router)
{
    router.get("/api/v1/products", listProducts);
    router.post("/api/v1/products", createProduct);
    // The group excludes slashes, so the patterns without "/stock" cannot match this path and
    // their order does not matter. The group is what pathParam(1) returns.
    router.put(R"(/api/v1/products/([^/]+)/stock)", updateStock);
    router.get(R"(/api/v1/products/([^/]+))", getProduct);
    router.put(R"(/api/v1/products/([^/]+))", updateProduct);
    router.del(R"(/api/v1/products/([^/]+))", deleteProduct);
}

} // namespace kelmora::server::http
