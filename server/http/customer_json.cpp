/*
 * Writes a customer row as JSON text; customerJson parses that same text, so the two forms cannot
 * drift apart. Columns are read by position, so a query that feeds these functions has to select
 * kCustomerColumns, and a change to that list needs the matching change in the indexes here.
 */
#include "http/customer_json.h"

#include "http/json_text.h"
#include "util/time.h"

namespace kelmora::server::http {

void appendCustomerText(std::string &out, const db::Row &row)
{
    using json_text::appendString;
    // For the columns that may hold no value; the client then gets null, not a missing member.
    auto textOrNull = [&](std::size_t i) {
        if (row.isNull(i))
            out += "null";
        else
            appendString(out, *row.at(i));
    };
    out += "{\"_id\":";
    appendString(out, row.text(0));
    out += ",\"organizationId\":";
    appendString(out, row.text(1));
    out += ",\"name\":";
    appendString(out, row.text(2));
    out += ",\"email\":";
    textOrNull(3);
    out += ",\"phone\":";
    textOrNull(4);
    out += ",\"address\":";
    textOrNull(5);
    out += ",\"createdAt\":";
    appendString(out, formatUtc(row.integer(6)));
    out += ",\"updatedAt\":";
    appendString(out, formatUtc(row.integer(7)));
    out += '}';
}

Json customerJson(const db::Row &row)
{
    std::string text;
    appendCustomerText(text, row);
    return Json::parse(text);
}

std::optional<Json> loadCustomer(db::Connection &db, const std::string &org, const std::string &id)
{
    // The organization is part of the condition, so another organization's customer comes back as
    // nothing.
    const auto rows = db.query(std::string("SELECT ") + kCustomerColumns
                                   + " FROM customers WHERE organization_id = $1 AND id = $2",
                               {org, id});
    if (rows.empty())
        return std::nullopt;
    return customerJson(rows[0]);
}

} // namespace kelmora::server::http
