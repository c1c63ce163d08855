#pragma once

#include "storage/database.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelmora::server::db {

// What a search in an organisation's copy of its products' search texts
// came to.
struct CopySearch {
    enum class Outcome {
        Page,        // `rows` is the page, exactly as the database's own search gives it
        Rare,        // the term did not fill its page within the scan's budget: ask the index
        Unavailable, // no copy that can be trusted (being read, changed meanwhile, too large)
    };
    Outcome outcome = Outcome::Unavailable;
    std::vector<Row> rows;
};

// A page of products (`columns`, plain column names, the first one `id`) whose
// search text holds `folded`, in name order, found by a substring scan over
// a copy (kept in memory) of the organisation's search texts in the
// database's own name order; then only the page's own rows are read, in one
// statement that also reads the organisation's product name generation
// (moved by triggers whenever a product is added, removed, renamed or its
// search text changes). If the generation moved since the copy was read, or
// the rows came back different, the copy is read again and the caller asks
// the database itself.
CopySearch searchCopy(Connection &db, const std::string &organizationId, const char *columns,
                      const std::string &folded, std::int64_t limit, std::int64_t offset);

} // namespace kelmora::server::db
