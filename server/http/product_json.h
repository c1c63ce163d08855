#pragma once

#include "storage/database.h"

#include <string>

namespace kelmora::server::http {

// The columns a product's JSON is made from, in this order.
inline constexpr const char *kProductColumns =
    "id, organization_id, name, price_cents, stock, sku, category, description, attributes, "
    "expiry_date, images, created_at, updated_at, version";

// A product row (`kProductColumns`) as the JSON object the API answers,
// written straight into `out`.
void appendProductJson(std::string &out, const db::Row &row);

} // namespace kelmora::server::http
