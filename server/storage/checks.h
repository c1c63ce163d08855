#pragma once

#include "storage/database.h"

#include <string>
#include <vector>

namespace kelmora::server::db {

// The database's own consistency checks: on SQLite its integrity and
// foreign-key checks, on both back ends that every sale has its lines and
// every line its sale in the same organisation. Answers one text per fault
// found; empty when all is well.
std::vector<std::string> consistencyProblems(Connection &connection, Kind kind);

} // namespace kelmora::server::db
