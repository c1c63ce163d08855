#pragma once

#include "storage/database.h"

namespace kelmora::server::db {

// Creates the tables and indexes that are missing. Safe to run at every start.
void ensureSchema(Connection &connection);

// Whether the database holds the schema this server works with.
bool schemaIsCurrent(Connection &connection);

} // namespace kelmora::server::db
