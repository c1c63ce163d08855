#pragma once

#include "storage/database.h"
#include "storage/write_groups.h"

#include <memory>
#include <mutex>

namespace kelmora::server::db {

class WalCheckpoints;

// The embedded default: one file, WAL mode. Writers of this process take
// turns on a mutex before BEGIN IMMEDIATE: SQLite's own busy handler waits
// by sleeping in growing steps, which gave concurrent sales a long tail of
// waits. The busy time-out stays for writers in other processes (the admin
// commands). The write-ahead log is copied into the database file on a
// thread of its own (see WalCheckpoints), not inside a writer's commit.
class SqliteDatabase : public Database {
public:
    explicit SqliteDatabase(std::string path);
    ~SqliteDatabase() override;
    Kind kind() const override { return Kind::Sqlite; }
    std::unique_ptr<Connection> connect() override;
    WriteGroups *writeGroups() override { return &m_writeGroups; }

private:
    std::string m_path;
    std::shared_ptr<std::mutex> m_writeLock = std::make_shared<std::mutex>();
    std::shared_ptr<WalCheckpoints> m_checkpoints;
    // Last, so that it ends (its last writes written) first: its thread
    // connects through the members above.
    WriteGroups m_writeGroups;
};

} // namespace kelmora::server::db
