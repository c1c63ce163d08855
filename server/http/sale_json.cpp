#include "http/sale_json.h"

#include "http/customer_json.h"
#include "http/json_text.h"
#include "storage/postgres_database.h"
#include "util/time.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kelmora::server::http {
namespace {

using json_text::appendCents;
using json_text::appendInteger;
using json_text::appendString;

// "$first, $first+1, ..." for `count` placeholders.
std::string placeholders(std::size_t first, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? ", $" : "$") + std::to_string(first + i);
    return text;
}

// The condition that a column is one of `values`, written so that its
// statement text is the same whatever the batch's size. PostgreSQL gets the
// values as one array parameter: a list of placeholders would be planned
// again at every run, and planning cost more than the query itself. SQLite
// gets " = $2" for one value, else an IN list of kSaleBatch placeholders
// padded with empty texts (no record has an empty id).
std::string matchAny(db::Kind kind, const std::vector<std::string> &values, db::Params &params)
{
    if (kind == db::Kind::Postgres) {
        params.emplace_back(db::textArray(values));
        return " = ANY($" + std::to_string(params.size()) + "::text[])";
    }
    if (values.size() == 1) {
        params.emplace_back(values[0]);
        return " = $" + std::to_string(params.size());
    }
    const std::size_t first = params.size() + 1;
    for (std::size_t i = 0; i < kSaleBatch; ++i)
        params.emplace_back(i < values.size() ? values[i] : std::string());
    return " IN (" + placeholders(first, kSaleBatch) + ")";
}

// A column's text without a copy ("" for NULL, as Row::text).
const std::string &textAt(const db::Row &row, std::size_t i)
{
    static const std::string empty;
    const auto &value = row.at(i);
    return value ? *value : empty;
}

void appendTextOrNull(std::string &out, const db::Row &row, std::size_t i)
{
    if (row.isNull(i))
        out += "null";
    else
        appendString(out, textAt(row, i));
}

// A line of sale_items (id, sale_id, product_id, quantity, price_cents,
// product_name, product_sku). The product is given as it was sold: its
// name and SKU at the time of the sale, the line's price, stock 0 (the line
// says nothing of the stock). Lines sold before names were kept, of
// products deleted before the upgrade, have the product's id only.
void appendItem(std::string &out, const db::Row &row, std::string_view quotedOrg)
{
    out += "{\"_id\":";
    appendString(out, textAt(row, 0));
    out += ",\"organizationId\":";
    out += quotedOrg;
    out += ",\"transactionId\":";
    appendString(out, textAt(row, 1));
    out += ",\"productId\":";
    if (row.isNull(5)) {
        appendString(out, textAt(row, 2));
    } else {
        out += "{\"_id\":";
        appendString(out, textAt(row, 2));
        out += ",\"organizationId\":";
        out += quotedOrg;
        out += ",\"name\":";
        appendString(out, textAt(row, 5));
        out += ",\"price\":";
        appendCents(out, row.integer(4));
        out += ",\"stock\":0,\"sku\":";
        appendTextOrNull(out, row, 6);
        out += '}';
    }
    out += ",\"quantity\":";
    appendInteger(out, row.integer(3));
    out += ",\"priceAtSale\":";
    appendCents(out, row.integer(4));
    out += '}';
}

// A sale (a row of kSaleColumns) with its lines and its customer's text.
void appendSale(std::string &out, const db::Row &row, std::span<const db::Row> items, std::string_view quotedOrg,
                const std::string *customer)
{
    out += "{\"_id\":";
    appendString(out, textAt(row, 0));
    out += ",\"organizationId\":";
    appendString(out, textAt(row, 1));
    out += ",\"userId\":";
    appendString(out, textAt(row, 2));
    out += ",\"customerId\":";
    appendTextOrNull(out, row, 3);
    if (customer) {
        out += ",\"customer\":";
        out += *customer;
    }
    out += ",\"transactionDate\":";
    appendString(out, textAt(row, 4));
    out += ",\"totalAmount\":";
    appendCents(out, row.integer(5));
    out += ",\"paymentMethod\":";
    appendString(out, textAt(row, 6));
    out += ",\"discount\":";
    appendCents(out, row.integer(7));
    out += ",\"amountTendered\":";
    appendCents(out, row.integer(8));
    out += ",\"changeAmount\":";
    appendCents(out, row.integer(9));
    out += ",\"items\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i)
            out += ',';
        appendItem(out, items[i], quotedOrg);
    }
    out += "],\"createdAt\":";
    const std::string created = formatUtc(row.integer(10));
    appendString(out, created);
    out += ",\"updatedAt\":";
    appendString(out, created);
    out += '}';
}

// Sorts lines (rows of kSaleItemColumns and their position) by sale, then
// position.
void sortLines(std::vector<db::Row> &lines)
{
    constexpr std::size_t kPosition = 7;
    const auto before = [](const db::Row &a, const db::Row &b) {
        const int bySale = textAt(a, 1).compare(textAt(b, 1));
        return bySale != 0 ? bySale < 0 : a.integer(kPosition) < b.integer(kPosition);
    };
    if (!std::is_sorted(lines.begin(), lines.end(), before))
        std::sort(lines.begin(), lines.end(), before);
}

} // namespace

const char *const kSaleColumns =
    "id, organization_id, user_id, customer_id, transaction_date, total_cents, payment_method, discount_cents, "
    "tendered_cents, change_cents, created_at";

const char *const kSaleItemColumns = "id, sale_id, product_id, quantity, price_cents, product_name, product_sku";

void appendStoredSaleText(std::string &out, const db::Row &sale, std::span<const db::Row> items,
                          const std::string *customer)
{
    std::string quotedOrg;
    appendString(quotedOrg, textAt(sale, 1));
    appendSale(out, sale, items, quotedOrg, customer);
}

SaleBatch readSaleBatch(db::Connection &db, const std::string &org, std::vector<db::Row> sales)
{
    SaleBatch batch;
    batch.sales = std::move(sales);
    if (batch.sales.empty())
        return batch;
    if (batch.sales.size() > saleBatch(db.kind()))
        throw std::logic_error("readSaleBatch takes at most saleBatch() sales");

    std::vector<std::string> saleIds;
    std::vector<std::string> customerIds;
    std::unordered_set<std::string_view> namedCustomers;
    for (const auto &row : batch.sales) {
        saleIds.push_back(row.text(0));
        if (!row.isNull(3) && namedCustomers.insert(textAt(row, 3)).second)
            customerIds.push_back(row.text(3));
    }

    db::Params itemParams{org};
    const std::string itemFilter = " WHERE organization_id = $1 AND sale_id" + matchAny(db.kind(), saleIds, itemParams);
    // Sorted by the writer, not here: sorting is the larger part of this
    // query's time in the database, and the rows mostly come in order.
    batch.items = db.query(std::string("SELECT ") + kSaleItemColumns + ", position FROM sale_items" + itemFilter,
                           itemParams);

    if (!customerIds.empty()) {
        db::Params customerParams{org};
        const std::string customerFilter =
            " WHERE organization_id = $1 AND id" + matchAny(db.kind(), customerIds, customerParams);
        batch.customers = db.query(std::string("SELECT ") + kCustomerColumns + " FROM customers" + customerFilter,
                                   customerParams);
    }
    return batch;
}

void appendSalesText(SaleBatch &batch, const std::string &org, std::string &out)
{
    // The lines, grouped by sale in their order.
    auto &itemRows = batch.items;
    sortLines(itemRows);
    std::unordered_map<std::string_view, std::span<const db::Row>> itemsBySale;
    for (std::size_t first = 0, end = 0; first < itemRows.size(); first = end) {
        const std::string &saleId = textAt(itemRows[first], 1);
        for (end = first + 1; end < itemRows.size() && textAt(itemRows[end], 1) == saleId; ++end) {
        }
        itemsBySale.emplace(saleId, std::span<const db::Row>(itemRows).subspan(first, end - first));
    }

    // Each customer's text once, however many of these sales name it.
    std::unordered_map<std::string_view, std::string> customers;
    for (const auto &row : batch.customers) {
        std::string text;
        appendCustomerText(text, row);
        customers.emplace(textAt(row, 0), std::move(text));
    }

    std::string quotedOrg;
    appendString(quotedOrg, org);
    for (std::size_t i = 0; i < batch.sales.size(); ++i) {
        const auto &row = batch.sales[i];
        if (i)
            out += ',';
        const auto items = itemsBySale.find(textAt(row, 0));
        const std::string *customer = nullptr;
        if (!row.isNull(3)) {
            if (auto found = customers.find(textAt(row, 3)); found != customers.end())
                customer = &found->second;
        }
        appendSale(out, row, items == itemsBySale.end() ? std::span<const db::Row>() : items->second, quotedOrg, customer);
    }
}

std::vector<Json> salesJson(db::Connection &db, const std::string &org, const std::vector<db::Row> &sales)
{
    std::string text = "[";
    SaleBatch batch = readSaleBatch(db, org, sales);
    appendSalesText(batch, org, text);
    text += ']';
    Json all = Json::parse(text);
    std::vector<Json> result;
    result.reserve(all.size());
    for (auto &sale : all)
        result.push_back(std::move(sale));
    return result;
}

} // namespace kelmora::server::http
