#include "storage/search_copy.h"

#include "util/text.h"

#include <algorithm>
#include <cstring>
#include <string.h> // memmem
#include <map>
#include <memory>
#include <mutex>

namespace kelmora::server::db {
namespace {

// Copies are kept for this many organisations (the first ones to search),
// of at most this many products each (about 100 bytes a product) and this
// much text.
constexpr std::size_t kMaxCopies = 4;
constexpr std::int64_t kMaxProducts = 250'000;
constexpr std::size_t kMaxTextBytes = 64 * 1024 * 1024;

// A term that has not filled its page within this much text is rare: the
// trigram index finds its few matches more cheaply than the scan would.
constexpr std::size_t kScanBytes = 256 * 1024;

// An organisation's products in the database's name order: their ids and
// search texts (each followed by a NUL, which neither a search text nor a
// term holds), as of `generation`.
struct Copy {
    std::int64_t generation = 0;
    std::string text;
    std::vector<std::uint32_t> starts; // where each product's text starts, then the end
    std::vector<std::string> ids;
    std::vector<std::int64_t> rowids; // SQLite only: where the rows are found directly
};

struct Entry {
    std::shared_ptr<const Copy> copy;
    bool reading = false;  // one request reads the copy; the others ask the database meanwhile
    bool tooLarge = false; // more than kMaxProducts: never copied
};

class Copies {
public:
    static Copies &instance()
    {
        static Copies copies;
        return copies;
    }

    // The copy to search, or nothing; `mustRead` is set when this caller
    // is to read it (none yet, or dropped as outdated).
    std::shared_ptr<const Copy> take(const std::string &organizationId, bool &mustRead)
    {
        const std::lock_guard lock(m_mutex);
        mustRead = false;
        auto found = m_entries.find(organizationId);
        if (found == m_entries.end()) {
            if (m_entries.size() >= kMaxCopies)
                return nullptr;
            found = m_entries.emplace(organizationId, Entry()).first;
        }
        Entry &entry = found->second;
        if (entry.copy || entry.reading || entry.tooLarge)
            return entry.copy;
        entry.reading = true;
        mustRead = true;
        return nullptr;
    }

    void drop(const std::string &organizationId, const std::shared_ptr<const Copy> &outdated)
    {
        const std::lock_guard lock(m_mutex);
        auto found = m_entries.find(organizationId);
        if (found != m_entries.end() && found->second.copy == outdated)
            found->second.copy.reset();
    }

    void store(const std::string &organizationId, std::shared_ptr<const Copy> copy, bool tooLarge)
    {
        const std::lock_guard lock(m_mutex);
        Entry &entry = m_entries[organizationId];
        entry.copy = std::move(copy);
        entry.reading = false;
        entry.tooLarge = tooLarge;
    }

private:
    std::mutex m_mutex;
    std::map<std::string, Entry> m_entries;
};

// Reads the organisation's copy in one statement (so the generation belongs
// to those very rows). Nothing for an organisation without products or
// with too many.
std::shared_ptr<const Copy> readCopy(Connection &db, const std::string &organizationId, bool &tooLarge)
{
    const bool sqlite = db.kind() == Kind::Sqlite;
    const auto rows = db.query(std::string("SELECT id, search_text, (SELECT generation FROM product_name_generations "
                                           "WHERE organization_id = $1), ")
                                   + (sqlite ? "rowid" : "NULL")
                                   + " FROM products WHERE organization_id = $1 ORDER BY name, id LIMIT $2",
                               {organizationId, kMaxProducts + 1});
    tooLarge = static_cast<std::int64_t>(rows.size()) > kMaxProducts;
    if (rows.empty() || tooLarge)
        return nullptr;
    auto copy = std::make_shared<Copy>();
    copy->generation = rows.front().isNull(2) ? 0 : rows.front().integer(2);
    copy->ids.reserve(rows.size());
    copy->starts.reserve(rows.size() + 1);
    for (const auto &row : rows) {
        copy->starts.push_back(static_cast<std::uint32_t>(copy->text.size()));
        copy->ids.push_back(row.text(0));
        if (sqlite)
            copy->rowids.push_back(row.integer(3));
        const auto &searchText = row.at(1);
        if (searchText)
            copy->text += *searchText;
        copy->text += '\0';
        if (copy->text.size() > kMaxTextBytes) {
            tooLarge = true;
            return nullptr;
        }
    }
    copy->starts.push_back(static_cast<std::uint32_t>(copy->text.size()));
    if (sqlite) { // SQLite's LIKE ignores ASCII case
        for (char &c : copy->text)
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return copy;
}

void appendJsonString(std::string &out, const std::string &value)
{
    out += '"';
    for (const char c : value) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[(c >> 4) & 0xF];
            out += kHex[c & 0xF];
        } else {
            out += c;
        }
    }
    out += '"';
}

// The positions (in name order) of the matches from `offset` on, at most
// `limit` of them; false when the budget ran out first.
bool scan(const Copy &copy, std::string_view term, std::int64_t limit, std::int64_t offset,
          std::vector<std::size_t> &found)
{
    const char *base = copy.text.data();
    const std::size_t size = copy.text.size();
    // Matches starting within the budget, whole.
    const std::size_t end = std::min(size, kScanBytes + term.size() - 1);
    const bool whole = end == size;
    std::size_t at = 0;
    std::int64_t seen = 0;
    while (seen < offset + limit) {
        const void *hit = memmem(base + at, end - at, term.data(), term.size());
        if (!hit)
            return whole;
        const auto position = static_cast<std::size_t>(static_cast<const char *>(hit) - base);
        const auto next = std::upper_bound(copy.starts.begin(), copy.starts.end(), position);
        const auto product = static_cast<std::size_t>(next - copy.starts.begin()) - 1;
        if (seen++ >= offset)
            found.push_back(product);
        at = *next;
        if (at >= end)
            return whole || seen >= offset + limit;
    }
    return true;
}

} // namespace

CopySearch searchCopy(Connection &db, const std::string &organizationId, const char *columns,
                      const std::string &folded, std::int64_t limit, std::int64_t offset)
{
    CopySearch result;
    auto &copies = Copies::instance();
    bool mustRead = false;
    std::shared_ptr<const Copy> copy = copies.take(organizationId, mustRead);
    if (mustRead) {
        bool tooLarge = false;
        try {
            copy = readCopy(db, organizationId, tooLarge);
        } catch (...) {
            copies.store(organizationId, nullptr, false);
            throw;
        }
        copies.store(organizationId, copy, tooLarge);
    }
    if (!copy || folded.empty())
        return result;

    std::vector<std::size_t> found;
    if (!scan(*copy, folded, limit, offset, found)) {
        result.outcome = CopySearch::Outcome::Rare;
        return result;
    }

    // The page's own rows in the order found (SQLite: straight by rowid),
    // each with the generation they belong to.
    const bool sqlite = db.kind() == Kind::Sqlite;
    std::string keys = "[";
    for (const std::size_t product : found) {
        if (keys.size() > 1)
            keys += ',';
        if (sqlite)
            keys += std::to_string(copy->rowids[product]);
        else
            appendJsonString(keys, copy->ids[product]);
    }
    keys += ']';
    const std::string generation =
        "COALESCE((SELECT generation FROM product_name_generations WHERE organization_id = $1), 0)";
    std::vector<Row> rows;
    std::int64_t current = -1;
    if (found.empty()) {
        current = db.query("SELECT " + generation, {organizationId}).at(0).integer(0);
    } else {
        std::string select = "SELECT ";
        std::string_view rest = columns;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            const auto column = rest.substr(0, comma);
            const auto start = column.find_first_not_of(' ');
            select += "products.";
            select += column.substr(start);
            select += ", ";
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        select += generation;
        // The rows come by key; the term is checked on them alone. On
        // PostgreSQL the check is strpos(), not LIKE: the planner would
        // otherwise answer a LIKE from the trigram index, reading every
        // match of the term (all 50,000 for a common one) to keep 20.
        const char *from = sqlite ? " FROM json_each($2) AS j CROSS JOIN products ON products.rowid = j.value"
                                    " WHERE products.organization_id = $1 AND products.search_text LIKE $3 ESCAPE '\\'"
                                  : " FROM json_array_elements_text($2::json) WITH ORDINALITY AS j(key, n)"
                                    " JOIN products ON products.id = j.key"
                                    " WHERE products.organization_id = $1 AND strpos(products.search_text, $3) > 0"
                                    " ORDER BY j.n";
        rows = db.query(select + from, {organizationId, keys, sqlite ? text::containsPattern(folded) : folded});
        const auto generationAt =
            static_cast<std::size_t>(std::count(columns, columns + std::strlen(columns), ',') + 1);
        if (!rows.empty())
            current = rows.front().integer(generationAt);
    }
    bool same = current == copy->generation && rows.size() == found.size();
    for (std::size_t i = 0; same && i < rows.size(); ++i)
        same = rows[i].text(0) == copy->ids[found[i]];
    if (!same) {
        // Changed since the copy was read (here or by another server on
        // the same database): read it again at the next search.
        copies.drop(organizationId, copy);
        return result;
    }
    result.outcome = CopySearch::Outcome::Page;
    result.rows = std::move(rows);
    return result;
}

} // namespace kelmora::server::db
