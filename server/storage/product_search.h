#pragma once

#include "storage/database.h"

#include <optional>
#include <string>
#include <vector>

namespace kelmora::server::db {

// How a product page finds the products whose search text holds a folded
// search term.
struct ProductSearch {
    // Conditions to add to the page's WHERE, each starting with " AND ".
    std::string condition;
    // True when the matches are few: the page then starts from the index's
    // matches (and sorts them) instead of walking the products in name order.
    bool fromIndex = false;
};

// Adds its parameters to `params`. On SQLite the FTS5 trigram index is
// asked first whether the term is rare; on PostgreSQL the planner chooses
// between the pg_trgm index and the name order by itself.
ProductSearch productSearch(Connection &db, const std::string &folded, Params &params);

// A page of products (`columns`) whose search text holds `folded`, looked
// for only among the first rows in name order (`filters`, with their
// `params` from $2 on, narrow those rows; $1 is the organisation). A common
// term fills its page there, more cheaply than the search index can say it
// is common. Nothing when the page was not filled there (or on PostgreSQL,
// whose planner weighs the two ways itself): the caller asks the index.
std::optional<std::vector<Row>> searchNameOrderPrefix(Connection &db, const char *columns, const std::string &filters,
                                                      const Params &params, const std::string &folded,
                                                      std::int64_t limit, std::int64_t offset);

} // namespace kelmora::server::db
