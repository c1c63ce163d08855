#include "storage/sale_journal.h"

#include <sqlite3.h>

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

// A prepared statement, finalised however the call ends.
class Statement
{
public:
    Statement(sqlite3 *db, const char *sql)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr) != SQLITE_OK)
            m_statement = nullptr;
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool ok() const { return m_statement != nullptr; }
    sqlite3_stmt *get() const { return m_statement; }
    void bind(int index, const QString &text)
    {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(m_statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
    }
    QString text(int column) const
    {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return bytes ? QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column)) : QString();
    }

private:
    sqlite3_stmt *m_statement = nullptr;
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
    sqlite3_close(m_db);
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
    execute("PRAGMA synchronous=FULL");
    Statement insert(m_db, "INSERT INTO journal_sales (idempotency_key, organization_id, user_id, body, "
                           "confirmed_at, refusal) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    if (!insert.ok())
        fail(QStringLiteral("be written"));
    insert.bind(1, sale.idempotencyKey);
    insert.bind(2, sale.organizationId);
    insert.bind(3, sale.userId);
    insert.bind(4, json::dump(sale.body));
    insert.bind(5, sale.confirmedAt.toUTC().toString(Qt::ISODateWithMs));
    if (sale.refusal)
        insert.bind(6, *sale.refusal);
    if (sqlite3_step(insert.get()) != SQLITE_DONE)
        fail(QStringLiteral("be written"));
    sale.sequence = sqlite3_last_insert_rowid(m_db);
}

void SaleJournal::remove(const QString &idempotencyKey)
{
    // Letting a sale go need not wait for the disk: if a power loss undoes
    // it, the sale is sent again under its key and the back end answers
    // with the sale it already stored. (One sync fewer per sale.)
    execute("PRAGMA synchronous=NORMAL");
    Statement erase(m_db, "DELETE FROM journal_sales WHERE idempotency_key = ?1");
    if (!erase.ok())
        fail(QStringLiteral("be written"));
    erase.bind(1, idempotencyKey);
    if (sqlite3_step(erase.get()) != SQLITE_DONE)
        fail(QStringLiteral("be written"));
}

void SaleJournal::markRefused(const QString &idempotencyKey, const QString &message)
{
    // Undone by a power loss, the sale is sent and refused again.
    execute("PRAGMA synchronous=NORMAL");
    Statement update(m_db, "UPDATE journal_sales SET refusal = ?2 WHERE idempotency_key = ?1");
    if (!update.ok())
        fail(QStringLiteral("be written"));
    update.bind(1, idempotencyKey);
    update.bind(2, message);
    if (sqlite3_step(update.get()) != SQLITE_DONE)
        fail(QStringLiteral("be written"));
}

QList<JournalSale> SaleJournal::select(bool refused) const
{
    Statement query(m_db, refused ? "SELECT sequence, idempotency_key, organization_id, user_id, body, "
                                    "confirmed_at, refusal FROM journal_sales WHERE refusal IS NOT NULL "
                                    "ORDER BY sequence"
                                  : "SELECT sequence, idempotency_key, organization_id, user_id, body, "
                                    "confirmed_at, refusal FROM journal_sales WHERE refusal IS NULL "
                                    "ORDER BY sequence");
    if (!query.ok())
        fail(QStringLiteral("be read"));
    QList<JournalSale> sales;
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        JournalSale sale;
        sale.sequence = sqlite3_column_int64(query.get(), 0);
        sale.idempotencyKey = query.text(1);
        sale.organizationId = query.text(2);
        sale.userId = query.text(3);
        try {
            sale.body = json::parse(query.text(4));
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
    Statement query(m_db, refused ? "SELECT COUNT(*) FROM journal_sales WHERE refusal IS NOT NULL"
                                  : "SELECT COUNT(*) FROM journal_sales WHERE refusal IS NULL");
    if (!query.ok() || sqlite3_step(query.get()) != SQLITE_ROW)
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
