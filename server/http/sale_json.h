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

// At most this many sales go to readSaleBatch at once: their lines and
// customers are each read with one query. SQLite lists their ids as that
// many placeholders; PostgreSQL takes them as one array, so a listing read
// in batches takes larger ones there (fewer round trips).
inline constexpr std::size_t kSaleBatch = 200;
inline constexpr std::size_t kPostgresSaleBatch = 1000;

// How many sales a listing reads at once on this kind of database.
constexpr std::size_t saleBatch(db::Kind kind)
{
    return kind == db::Kind::Postgres ? kPostgresSaleBatch : kSaleBatch;
}

// Stored sales (rows of kSaleColumns, in the order they are to be listed)
// with the rows they refer to: their lines (rows of kSaleItemColumns and
// their position, in no particular order) and only the customers they name
// (rows of kCustomerColumns).
struct SaleBatch {
    std::vector<db::Row> sales;
    std::vector<db::Row> items;
    std::vector<db::Row> customers;
};

// Reads what `sales` (at most saleBatch() of them) refer to.
SaleBatch readSaleBatch(db::Connection &db, const std::string &org, std::vector<db::Row> sales);

// The batch's sales as the client reads them, in their order, each with
// its lines and, when it names one, its customer, appended to `out` as JSON
// text separated by commas (the batch's lines are sorted on the way).
// Written straight as text: a streamed listing of every sale spends most of
// its time here.
void appendSalesText(SaleBatch &batch, const std::string &org, std::string &out);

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
