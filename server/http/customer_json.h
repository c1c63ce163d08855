#pragma once

#include "http/json_body.h"
#include "storage/database.h"

#include <optional>
#include <string>

namespace kelmora::server::http {

// The columns customerJson reads, in its order.
inline constexpr const char *kCustomerColumns =
    "id, organization_id, name, email, phone, address, created_at, updated_at";

// A customer as the client reads it (also embedded in sales), appended to
// `out` as JSON text.
void appendCustomerText(std::string &out, const db::Row &row);
// The same customer as a Json value.
Json customerJson(const db::Row &row);
std::optional<Json> loadCustomer(db::Connection &db, const std::string &org, const std::string &id);

} // namespace kelmora::server::http
