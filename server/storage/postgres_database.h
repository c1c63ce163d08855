#pragma once

#include "storage/database.h"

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

} // namespace kelmora::server::db
