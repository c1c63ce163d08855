#pragma once

#include "storage/database.h"
#include "storage/migrations.h"

#include <functional>

namespace kelmora::server::db {

// The newest step applied to the database (0 for an empty one).
int schemaVersion(Connection &connection);

// Applies the steps the database lacks, in order, each in a transaction of
// its own together with its row in schema_migrations; `applied` is called
// after each. Servers sharing one PostgreSQL take turns on an advisory lock.
// Throws Error when the database is newer than this program.
void migrate(Connection &connection, Kind kind, const std::function<void(const Migration &)> &applied = {});

} // namespace kelmora::server::db
