#include "storage/product_search.h"

#include "util/text.h"

namespace kelmora::server::db {
namespace {

// Fewer matches than this (in the whole index) count as rare: sorting
// them is cheaper than walking the name order until a page is full.
constexpr std::int64_t kRareMatches = 500;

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
        const std::string phrase = phraseOf(folded);
        const auto found = db.query("SELECT COUNT(*) FROM (SELECT rowid FROM products_search "
                                    "WHERE products_search MATCH $1 LIMIT "
                                        + std::to_string(kRareMatches) + ")",
                                    {phrase})
                               .at(0)
                               .integer(0);
        if (found < kRareMatches) {
            params.emplace_back(phrase);
            search.condition = " AND rowid IN (SELECT rowid FROM products_search WHERE products_search MATCH "
                               + placeholder(params) + ")";
            search.fromIndex = true;
        }
    }
    // Always checked on the row itself: the index only narrows the rows.
    params.emplace_back(text::containsPattern(folded));
    search.condition += " AND search_text LIKE " + placeholder(params) + " ESCAPE '\\'";
    return search;
}

} // namespace kelmora::server::db
