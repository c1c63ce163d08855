#pragma once

#include "http/json_body.h"
#include "storage/database.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kelmora::server::http {

// The columns of a stored sale that salesJson reads, in its order.
extern const char *const kSaleColumns;

// At most this many sales go to salesJson at once: their lines and
// customers are each read with one query.
inline constexpr std::size_t kSaleBatch = 200;

// Stored sales (rows of kSaleColumns) as the client reads them, in the
// order given, each with its lines and, when it names one, its customer,
// appended to `out` as JSON text separated by commas. Only the customers
// these sales refer to are read. Written straight as text: a streamed
// listing of every sale spends most of its time here.
void appendSalesText(db::Connection &db, const std::string &org, const std::vector<db::Row> &sales, std::string &out);

// One sale just stored, written from the values stored (a row of
// kSaleColumns, its lines as rows of kSaleItemColumns in their order, and
// its customer's text or null), byte for byte as appendSalesText writes
// it when read back.
void appendStoredSaleText(std::string &out, const db::Row &sale, std::span<const db::Row> items,
                          const std::string *customer);

// The columns of a sale line that appendStoredSaleText reads, in its order.
extern const char *const kSaleItemColumns;

// The same sales as Json values.
std::vector<Json> salesJson(db::Connection &db, const std::string &org, const std::vector<db::Row> &sales);

} // namespace kelmora::server::http
