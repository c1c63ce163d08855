/*
 * Brings a database's schema up to the last step of migrations(). migrate first creates the
 * schema_migrations table if needed and refuses a database that is too new, then walks through the
 * steps, reading the version again inside each transaction. Progress lives in that table, so a run
 * that failed midway resumes at the first missing step.
 */
#include "storage/migrate.h"

#include "util/time.h"

#include <string>

namespace kelmora::server::db {
namespace {

// Any fixed number: the key of the advisory lock that servers starting at
// the same time on one PostgreSQL take turns on.
constexpr const char *kLockSql = "SELECT pg_advisory_xact_lock(4851062293)";

constexpr const char *kTableSql = "CREATE TABLE IF NOT EXISTS schema_migrations ("
                                  "version BIGINT PRIMARY KEY, name TEXT NOT NULL, applied_at BIGINT NOT NULL)";

void takeTurn(Connection &connection, Kind kind)
{
    // PostgreSQL frees this lock when the transaction ends, so it must be taken inside one.
    if (kind == Kind::Postgres)
        connection.query(kLockSql);
}

} // namespace

int schemaVersion(Connection &connection)
{
    // MAX over no rows is NULL, which COALESCE turns into 0. The table itself must exist already.
    return static_cast<int>(connection.query("SELECT COALESCE(MAX(version), 0) FROM schema_migrations").at(0).integer(0));
}

void migrate(Connection &connection, Kind kind, const std::function<void(const Migration &)> &applied)
{
    const auto steps = migrations();
    // Relies on the list being in ascending order.
    const int newestKnown = steps.empty() ? 0 : steps.back().number;
    {
        WriteTransaction transaction(connection);
        takeTurn(connection, kind);
        connection.executeScript(kTableSql);
        const int current = schemaVersion(connection);
        if (current > newestKnown)
            throw Error("the database has schema version " + std::to_string(current)
                        + ", newer than this kelmora-server knows (" + std::to_string(newestKnown)
                        + "): use the kelmora-server that upgraded it, or a newer one");
        transaction.commit();
    }
    for (const Migration &step : steps) {
        WriteTransaction transaction(connection);
        takeTurn(connection, kind);
        // Leaving the loop body rolls the empty transaction back and frees the lock. At version 7
        // of 9, steps 1 to 7 end here and 8 and 9 run.
        if (step.number <= schemaVersion(connection))
            continue; // applied before, or by another server meanwhile
        connection.executeScript(kind == Kind::Postgres && step.postgresSql ? step.postgresSql : step.sql);
        connection.execute("INSERT INTO schema_migrations (version, name, applied_at) VALUES ($1, $2, $3)",
                           {std::int64_t(step.number), std::string(step.name), nowMicros()});
        transaction.commit();
        // Called after the commit, so a callback that throws can't undo the step.
        if (applied)
            applied(step);
    }
}

} // namespace kelmora::server::db
