#pragma once

#include "storage/database.h"

#include <string>
#include <vector>

namespace kelmora::server::db {

// PostgreSQL through libpq, for a shop with several tills or machines.
class PostgresDatabase : public Database {
public:
    explicit PostgresDatabase(std::string url);
    Kind kind() const override { return Kind::Postgres; }
    std::unique_ptr<Connection> connect() override;

private:
    std::string m_url;
};

// The texts as one PostgreSQL array value ({"a","b\"c"}), to be bound as a
// single parameter and read as `$n::text[]`. Every element is quoted, so
// commas, braces, spaces and the word NULL stay plain text.
std::string textArray(const std::vector<std::string> &values);

} // namespace kelmora::server::db
