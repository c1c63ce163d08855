#pragma once

#include "storage/database.h"

namespace kelmora::server::db {

// The embedded default: one file, WAL mode, writers serialised by
// BEGIN IMMEDIATE and a busy time-out.
class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path);
    Kind kind() const override { return Kind::Sqlite; }
    std::unique_ptr<Connection> connect() override;

private:
    std::string path_;
};

} // namespace kelmora::server::db
