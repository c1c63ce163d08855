#include "http/customer_json.h"

#include "util/time.h"

namespace kelmora::server::http {

Json customerJson(const db::Row &row)
{
    auto textOrNull = [&row](std::size_t i) { return row.isNull(i) ? Json(nullptr) : Json(row.text(i)); };
    Json c = Json::object();
    c["_id"] = row.text(0);
    c["organizationId"] = row.text(1);
    c["name"] = row.text(2);
    c["email"] = textOrNull(3);
    c["phone"] = textOrNull(4);
    c["address"] = textOrNull(5);
    c["createdAt"] = formatUtc(row.integer(6));
    c["updatedAt"] = formatUtc(row.integer(7));
    return c;
}

std::optional<Json> loadCustomer(db::Connection &db, const std::string &org, const std::string &id)
{
    const auto rows = db.query(std::string("SELECT ") + kCustomerColumns
                                   + " FROM customers WHERE organization_id = $1 AND id = $2",
                               {org, id});
    if (rows.empty())
        return std::nullopt;
    return customerJson(rows[0]);
}

} // namespace kelmora::server::http
