#pragma once

#include "storage/database.h"

#include <memory>
#include <mutex>

namespace kelmora::server::db {

// The embedded default: one file, WAL mode. Writers of this process take
// turns on a mutex before BEGIN IMMEDIATE: SQLite's own busy handler waits
// by sleeping in growing steps, which gave concurrent sales a long tail of
// waits. The busy time-out stays for writers in other processes (the admin
// commands).
class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path);
    Kind kind() const override { return Kind::Sqlite; }
    std::unique_ptr<Connection> connect() override;

private:
    std::string m_path;
    std::shared_ptr<std::mutex> m_writeLock = std::make_shared<std::mutex>();
};

} // namespace kelmora::server::db
