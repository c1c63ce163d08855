#pragma once

#include <cstdint>
#include <string>

namespace kelmora::server::admin {

// What a backup or a restore moved, for the closing message.
struct BackupSummary {
    std::int64_t organizations = 0;
    std::int64_t products = 0;
    std::int64_t customers = 0;
    std::int64_t sales = 0;
};

// Writes a consistent copy of the database at `databaseUrl` to
// `outputFile`, also while servers are writing to it. SQLite: the online
// backup API in one step, which reads one snapshot and never holds up the
// writers of a WAL database; the copy passes the database checks before it
// replaces `outputFile`. PostgreSQL: `pg_dump --format=custom` (one
// snapshot), run without a shell. The file is readable by its owner only.
// Throws std::runtime_error with a message for the user.
BackupSummary backupDatabase(const std::string &databaseUrl, const std::string &outputFile);

// Writes a backup made by backupDatabase into the database at
// `databaseUrl`, brings its schema up to date and runs the database checks.
// A database that already holds data is replaced only with `force`.
BackupSummary restoreDatabase(const std::string &databaseUrl, const std::string &inputFile, bool force);

} // namespace kelmora::server::admin
