#include "storage/sale_journal.h"

#include <sqlite3.h>

#include <iterator>

namespace kelmora {

namespace {

// Version 1: the table below. A later version adds a numbered step here and
// keeps the sales already in the file.
constexpr int schemaVersion = 1;

constexpr const char *createTable = R"sql(
CREATE TABLE IF NOT EXISTS journal_sales (
    sequence        INTEGER PRIMARY KEY AUTOINCREMENT,
    idempotency_key TEXT NOT NULL UNIQUE,
    organization_id TEXT NOT NULL,
    user_id         TEXT NOT NULL,
    body            TEXT NOT NULL,
    confirmed_at    TEXT NOT NULL,
    refusal         TEXT
))sql";

// The journal's statements, each prepared once (on first use) and kept
// for the connection's life.
constexpr const char *kStatementSql[] = {
    "PRAGMA synchronous=FULL",
    "PRAGMA synchronous=NORMAL",
    "INSERT INTO journal_sales (idempotency_key, organization_id, user_id, body, confirmed_at, refusal) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    "DELETE FROM journal_sales WHERE idempotency_key = ?1",
    "UPDATE journal_sales SET refusal = ?2 WHERE idempotency_key = ?1",
    "SELECT sequence, idempotency_key, organization_id, user_id, body, confirmed_at, refusal FROM journal_sales "
    "WHERE refusal IS NULL ORDER BY sequence",
    "SELECT sequence, idempotency_key, organization_id, user_id, body, confirmed_at, refusal FROM journal_sales "
    "WHERE refusal IS NOT NULL ORDER BY sequence",
    "SELECT COUNT(*) FROM journal_sales WHERE refusal IS NULL",
    "SELECT COUNT(*) FROM journal_sales WHERE refusal IS NOT NULL",
};

// One use of a kept statement: reset, its values unbound, however the call
// ends.
class Use
{
public:
    explicit Use(sqlite3_stmt *statement) : m_statement(statement) {}
    ~Use()
    {
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
    }
    Use(const Use &) = delete;
    Use &operator=(const Use &) = delete;

    sqlite3_stmt *get() const { return m_statement; }
    void bind(int index, const QByteArray &utf8)
    {
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    void bind(int index, const QString &text) { bind(index, text.toUtf8()); }
    int step() const { return sqlite3_step(m_statement); }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column)) : QString();
    }
    QByteArray bytes(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return bytes ? QByteArray(bytes, sqlite3_column_bytes(m_statement, column)) : QByteArray();
    }

private:
    sqlite3_stmt *m_statement;
};

} // namespace

double JournalSale::totalAmount() const
{
    if (body.is_object() && body.contains("totalAmount") && body["totalAmount"].is_number())
        return body["totalAmount"].get<double>();
    return 0;
}

SaleJournal::SaleJournal(const QString &path) : m_path(path)
{
    const QByteArray file = path.toUtf8();
    if (sqlite3_open_v2(file.constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr)
        != SQLITE_OK) {
        const QString why = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("out of memory");
        sqlite3_close(m_db);
        m_db = nullptr;
        throw JournalError(QStringLiteral("The sale journal %1 cannot be opened: %2").arg(path, why));
    }
    sqlite3_busy_timeout(m_db, 5000);
    try {
        // Durable commits: the write-ahead log is synced at every commit.
        execute("PRAGMA journal_mode=WAL");
        execute(createTable);
        execute(("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str());
    } catch (...) {
        sqlite3_close(m_db);
        m_db = nullptr;
        throw;
    }
}

SaleJournal::~SaleJournal()
{
    for (sqlite3_stmt *statement : m_statements)
        sqlite3_finalize(statement);
    sqlite3_close(m_db);
}

sqlite3_stmt *SaleJournal::statement(StatementId id, const char *what) const
{
    static_assert(std::size(kStatementSql) == kStatementCount);
    sqlite3_stmt *&prepared = m_statements[std::size_t(id)];
    if (!prepared
        && sqlite3_prepare_v3(m_db, kStatementSql[std::size_t(id)], -1, SQLITE_PREPARE_PERSISTENT, &prepared, nullptr)
               != SQLITE_OK) {
        prepared = nullptr;
        fail(QString::fromLatin1(what));
    }
    return prepared;
}

void SaleJournal::run(StatementId id, const char *what) const
{
    Use use(statement(id, what));
    if (use.step() != SQLITE_DONE)
        fail(QString::fromLatin1(what));
}

void SaleJournal::fail(const QString &what) const
{
    throw JournalError(QStringLiteral("The sale journal could not %1: %2")
                           .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
}

void SaleJournal::execute(const char *sql) const
{
    char *message = nullptr;
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString why = QString::fromUtf8(message ? message : "unknown error");
        sqlite3_free(message);
        throw JournalError(QStringLiteral("The sale journal could not be prepared: ") + why);
    }
}

void SaleJournal::add(JournalSale &sale)
{
    // A new sale is synced to the disk before add() returns: it must
    // survive a power loss before its first try goes out.
    run(StatementId::SyncFull, "be written");
    Use insert(statement(StatementId::Insert, "be written"));
    insert.bind(1, sale.idempotencyKey);
    insert.bind(2, sale.organizationId);
    insert.bind(3, sale.userId);
    insert.bind(4, json::dumpUtf8(sale.body));
    insert.bind(5, sale.confirmedAt.toUTC().toString(Qt::ISODateWithMs));
    if (sale.refusal)
        insert.bind(6, *sale.refusal);
    if (insert.step() != SQLITE_DONE)
        fail(QStringLiteral("be written"));
    sale.sequence = sqlite3_last_insert_rowid(m_db);
}

void SaleJournal::remove(const QString &idempotencyKey)
{
    // Letting a sale go need not wait for the disk: if a power loss undoes
    // it, the sale is sent again under its key and the back end answers
    // with the sale it already stored. (One sync fewer per sale.)
    run(StatementId::SyncNormal, "be written");
    Use erase(statement(StatementId::Delete, "be written"));
    erase.bind(1, idempotencyKey);
    if (erase.step() != SQLITE_DONE)
        fail(QStringLiteral("be written"));
}

void SaleJournal::markRefused(const QString &idempotencyKey, const QString &message)
{
    // Undone by a power loss, the sale is sent and refused again.
    run(StatementId::SyncNormal, "be written");
    Use update(statement(StatementId::MarkRefused, "be written"));
    update.bind(1, idempotencyKey);
    update.bind(2, message);
    if (update.step() != SQLITE_DONE)
        fail(QStringLiteral("be written"));
}

QList<JournalSale> SaleJournal::select(bool refused) const
{
    Use query(statement(refused ? StatementId::SelectRefused : StatementId::SelectWaiting, "be read"));
    QList<JournalSale> sales;
    int step = SQLITE_ROW;
    while ((step = query.step()) == SQLITE_ROW) {
        JournalSale sale;
        sale.sequence = sqlite3_column_int64(query.get(), 0);
        sale.idempotencyKey = query.text(1);
        sale.organizationId = query.text(2);
        sale.userId = query.text(3);
        try {
            sale.body = json::parse(query.bytes(4));
        } catch (const std::exception &) {
            // Written by this class, so only a damaged file gets here; the
            // sale is still listed (with an empty body) rather than hidden.
            sale.body = Json::object();
        }
        sale.confirmedAt = QDateTime::fromString(query.text(5), Qt::ISODateWithMs);
        if (sqlite3_column_type(query.get(), 6) != SQLITE_NULL)
            sale.refusal = query.text(6);
        sales.append(std::move(sale));
    }
    if (step != SQLITE_DONE)
        fail(QStringLiteral("be read"));
    return sales;
}

QList<JournalSale> SaleJournal::waiting() const
{
    return select(false);
}

QList<JournalSale> SaleJournal::refused() const
{
    return select(true);
}

int SaleJournal::count(bool refused) const
{
    Use query(statement(refused ? StatementId::CountRefused : StatementId::CountWaiting, "be read"));
    if (query.step() != SQLITE_ROW)
        fail(QStringLiteral("be read"));
    return sqlite3_column_int(query.get(), 0);
}

int SaleJournal::waitingCount() const
{
    return count(false);
}

int SaleJournal::refusedCount() const
{
    return count(true);
}

} // namespace kelmora
