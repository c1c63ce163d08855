#pragma once

#include <span>

namespace kelmora::server::db {

// One step of the schema. Numbers start at 1 and follow each other without a
// gap; a step, once released, is never changed: a later change is a new step.
struct Migration {
    int number;
    const char *name;
    // Run on both back ends, unless postgresSql is given for PostgreSQL.
    const char *sql;
    const char *postgresSql = nullptr;
};

// Every step, in order.
std::span<const Migration> migrations();

} // namespace kelmora::server::db
