#include "storage/product_search.h"

#include "util/text.h"

namespace kelmora::server::db {
namespace {

// Fewer matches than this (in the whole index) count as rare: sorting
// them is cheaper than walking the name order until a page is full.
constexpr std::int64_t kRareMatches = 500;

// A term found in at least one product in this many fills its page within
// this many times the page's rows in name order, and that walk costs less
// than asking the trigram index about a term that common (about 2,700
// instructions a row walked against 3,700 a match the index reads). A rarer
// term costs at most this walk more before the index is asked.
constexpr std::int64_t kNameOrderRowsPerMatch = 16;

std::size_t codePoints(const std::string &text)
{
    std::size_t count = 0;
    for (const char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// An FTS5 phrase matching the term as a substring (trigram tokenizer).
std::string phraseOf(const std::string &term)
{
    std::string phrase = "\"";
    for (const char c : term) {
        if (c == '"')
            phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

std::string placeholder(const Params &params) { return "$" + std::to_string(params.size()); }

} // namespace

ProductSearch productSearch(Connection &db, const std::string &folded, Params &params)
{
    ProductSearch search;
    // The trigram index only knows terms of three characters or more.
    if (db.kind() == Kind::Sqlite && codePoints(folded) >= 3) {
        // One look into the index: the rowids of up to kRareMatches
        // matches. Fewer than that: the page is made from those rows alone
        // (handed back as a JSON array, so the index is not asked twice).
        const auto found = db.query("SELECT rowid FROM products_search WHERE products_search MATCH $1 LIMIT "
                                        + std::to_string(kRareMatches),
                                    {phraseOf(folded)});
        if (static_cast<std::int64_t>(found.size()) < kRareMatches) {
            std::string rowids = "[";
            for (const auto &row : found) {
                if (rowids.size() > 1)
                    rowids += ',';
                rowids += row.text(0);
            }
            params.emplace_back(rowids + "]");
            search.condition = " AND rowid IN (SELECT value FROM json_each(" + placeholder(params) + "))";
            search.fromIndex = true;
        }
    }
    // Always checked on the row itself: the index only narrows the rows.
    params.emplace_back(text::containsPattern(folded));
    search.condition += " AND search_text LIKE " + placeholder(params) + " ESCAPE '\\'";
    return search;
}

std::optional<std::vector<Row>> searchNameOrderPrefix(Connection &db, const char *columns, const std::string &filters,
                                                      const Params &params, const std::string &folded,
                                                      std::int64_t limit, std::int64_t offset)
{
    if (db.kind() != Kind::Sqlite)
        return std::nullopt;
    Params walk = params;
    walk.emplace_back((offset + limit) * kNameOrderRowsPerMatch);
    const std::string budget = placeholder(walk);
    walk.emplace_back(text::containsPattern(folded));
    const std::string pattern = placeholder(walk);
    walk.emplace_back(limit);
    const std::string limitAt = placeholder(walk);
    walk.emplace_back(offset);
    const std::string offsetAt = placeholder(walk);
    // Only the walked rows' search texts are read; the page's own rows are
    // then fetched and put back in name order.
    auto rows = db.query(std::string("SELECT ") + columns + " FROM products WHERE rowid IN (SELECT rowid FROM "
                             + "(SELECT rowid, search_text FROM products WHERE organization_id = $1" + filters
                             + " ORDER BY name, id LIMIT " + budget + ") WHERE search_text LIKE " + pattern
                             + " ESCAPE '\\' LIMIT " + limitAt + " OFFSET " + offsetAt + ") ORDER BY name, id",
                         walk);
    if (static_cast<std::int64_t>(rows.size()) < limit)
        return std::nullopt;
    return rows;
}

} // namespace kelmora::server::db
