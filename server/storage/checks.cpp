#include "storage/checks.h"

namespace kelmora::server::db {
namespace {

struct CountCheck {
    const char *fault;
    const char *sql; // answers one count; 0 when all is well
};

// A new check needs only a row here. The fault is printed after its count, as in "3 sales without
// lines".
constexpr CountCheck kCountChecks[] = {
    {"sales without lines",
     "SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_items i WHERE i.sale_id = s.id)"},
    {"sale lines without their sale",
     "SELECT COUNT(*) FROM sale_items i WHERE NOT EXISTS (SELECT 1 FROM sales s WHERE s.id = i.sale_id)"},
    {"sale lines of another organisation than their sale",
     "SELECT COUNT(*) FROM sale_items i JOIN sales s ON s.id = i.sale_id"
     " WHERE s.organization_id <> i.organization_id"},
    {"users without their organisation",
     "SELECT COUNT(*) FROM users u WHERE NOT EXISTS (SELECT 1 FROM organizations o WHERE o.id = u.organization_id)"},
};

} // namespace

std::vector<std::string> consistencyProblems(Connection &connection, Kind kind)
{
    std::vector<std::string> problems;
    if (kind == Kind::Sqlite) {
        // SQLite answers a single row "ok" for a sound file, otherwise a row for each problem.
        for (const auto &row : connection.query("PRAGMA integrity_check")) {
            if (row.text(0) != "ok")
                problems.push_back("integrity check: " + row.text(0));
        }
        // Gives a row for each broken reference, even ones written while enforcement was off.
        const auto orphans = connection.query("PRAGMA foreign_key_check");
        if (!orphans.empty())
            problems.push_back("foreign key check: " + std::to_string(orphans.size()) + " rows point at nothing");
    }
    for (const auto &check : kCountChecks) {
        const auto rows = connection.query(check.sql);
        const std::int64_t count = rows.empty() ? 0 : rows[0].integer(0);
        if (count != 0)
            problems.push_back(std::to_string(count) + " " + check.fault);
    }
    return problems;
}

} // namespace kelmora::server::db
