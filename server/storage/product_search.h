#pragma once

#include "storage/database.h"

#include <string>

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

} // namespace kelmora::server::db
