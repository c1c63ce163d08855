#pragma once

#include "core/errors.h"
#include "core/json.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace kelmora {

// One sale in the journal: what is sent (the request body, under its
// idempotency key), for whom (the organisation and user whose session may
// send it), and when it was confirmed. `refusal` holds the back end's
// message once the back end has refused it; until then it waits.
struct JournalSale
{
    qint64 sequence = 0; // order of confirmation; set by the journal
    QString idempotencyKey;
    QString organizationId;
    QString userId;
    Json body;
    QDateTime confirmedAt; // UTC
    std::optional<QString> refusal;

    // The sale's total as sent (its "totalAmount"), 0 when absent.
    double totalAmount() const;
};

// The sales confirmed on this till that the back end has not yet
// acknowledged, in a SQLite database file (WAL). add() commits with a full
// sync (synchronous=FULL): once it returns, the sale survives the app being
// killed and a power loss. remove() and markRefused() commit without waiting
// for the disk: a power loss may undo them, and the sale is then sent again
// under its key, which the back end answers with what it already did. Used
// on the UI thread only; each call is one short statement.
//
// Throws JournalError when the file cannot be opened, read or written.
class SaleJournal
{
public:
    // Opens the journal at `path`, creating the file and its table.
    explicit SaleJournal(const QString &path);
    ~SaleJournal();
    SaleJournal(const SaleJournal &) = delete;
    SaleJournal &operator=(const SaleJournal &) = delete;

    // The journal's file name in the app's data folder.
    static constexpr const char *fileName = "sale-journal.sqlite";

    const QString &path() const { return m_path; }

    // Writes the sale durably; its sequence is set.
    void add(JournalSale &sale);
    // The back end has stored it (or the user discards a refused one).
    void remove(const QString &idempotencyKey);
    // The back end refused it: it is kept aside with the message.
    void markRefused(const QString &idempotencyKey, const QString &message);

    // Sales still to be sent, oldest first.
    QList<JournalSale> waiting() const;
    // Sales the back end refused, oldest first.
    QList<JournalSale> refused() const;
    int waitingCount() const;
    int refusedCount() const;

private:
    static constexpr std::size_t kStatementCount = 9;
    enum class StatementId : std::size_t {
        SyncFull,
        SyncNormal,
        Insert,
        Delete,
        MarkRefused,
        SelectWaiting,
        SelectRefused,
        CountWaiting,
        CountRefused,
    };
    // The statement, prepared on its first use; fails with `what`.
    sqlite3_stmt *statement(StatementId id, const char *what) const;
    // Runs a statement that returns no rows.
    void run(StatementId id, const char *what) const;
    QList<JournalSale> select(bool refused) const;
    int count(bool refused) const;
    void execute(const char *sql) const;
    [[noreturn]] void fail(const QString &what) const;

    QString m_path;
    sqlite3 *m_db = nullptr;
    mutable std::array<sqlite3_stmt *, kStatementCount> m_statements{};
};

// "Exception: The sale journal ...".
class JournalError : public AppException
{
public:
    using AppException::AppException;
};

} // namespace kelmora
