/*
 * Runs SQL on PostgreSQL through libpq. Queries and single writes both pass through run(), which
 * turns the parameters into text, prepares the statement on first use and executes it; check()
 * then turns a failure into an exception. Scripts and transaction commands go straight to PQexec,
 * without parameters. Prepared statements live in the server session, so each connection keeps its
 * own table of their names.
 */
#include "storage/postgres_database.h"

#include <libpq-fe.h>

#include <memory>
#include <unordered_map>

namespace kelmora::server::db {
namespace {

// libpq prints notices to stderr by default, such as the one for each CREATE ... IF NOT EXISTS
// that finds its table already there.
void ignoreNotice(void *, const char *) {}

struct ResultDeleter {
    void operator()(PGresult *result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresConnection : public Connection {
public:
    explicit PostgresConnection(const std::string &url) : m_conn(PQconnectdb(url.c_str()))
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            // The message names the host and the reason, never the password.
            const std::string message = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            // The message is copied first, because its buffer belongs to the connection. The
            // destructor does not run when a constructor throws, so the connection is closed here.
            PQfinish(m_conn);
            m_conn = nullptr;
            throw Error("cannot connect to PostgreSQL: " + message);
        }
        PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    }

    ~PostgresConnection() override { PQfinish(m_conn); }

    std::vector<Row> query(std::string_view sql, const Params &params) override
    {
        Result result = run(sql, params);
        const int rowCount = PQntuples(result.get());
        const int columns = PQnfields(result.get());
        std::vector<Row> rows;
        rows.reserve(static_cast<std::size_t>(rowCount));
        for (int r = 0; r < rowCount; ++r) {
            std::vector<std::optional<std::string>> values;
            values.reserve(static_cast<std::size_t>(columns));
            for (int c = 0; c < columns; ++c) {
                // PQgetvalue gives an empty string for NULL too; only this test keeps the two
                // apart.
                if (PQgetisnull(result.get(), r, c))
                    values.emplace_back(std::nullopt);
                else
                    values.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                                    static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
            }
            rows.emplace_back(std::move(values));
        }
        return rows;
    }

    std::int64_t execute(std::string_view sql, const Params &params) override
    {
        Result result = run(sql, params);
        const char *affected = PQcmdTuples(result.get());
        // The count comes as text: "3" after an UPDATE of three rows, an empty string after a
        // command that counts none, such as CREATE TABLE.
        return affected && *affected ? std::stoll(affected) : 0;
    }

    void executeScript(std::string_view sql) override
    {
        const std::string text(sql);
        // PQexec takes several statements separated by semicolons, which a prepared statement
        // cannot hold. It stops at the first that fails, and that failure is the result checked.
        Result result(PQexec(m_conn, text.c_str()));
        check(result.get());
    }

    void beginWrite() override { executeScript("BEGIN"); }
    void commit() override { executeScript("COMMIT"); }
    void rollback() override
    {
        // With no transaction open there is nothing to undo. On a broken connection the status is
        // unknown, not idle, so ROLLBACK is tried and throws.
        if (PQtransactionStatus(m_conn) != PQTRANS_IDLE)
            executeScript("ROLLBACK");
    }
    bool healthy() const override { return PQstatus(m_conn) == CONNECTION_OK; }
    Kind kind() const override { return Kind::Postgres; }

private:
    Result run(std::string_view sql, const Params &params)
    {
        // Sized up front: `values` points into these strings, and growing the vector could move
        // them. An entry left null is bound as NULL.
        std::vector<std::string> texts(params.size());
        std::vector<const char *> values(params.size(), nullptr);
        for (std::size_t i = 0; i < params.size(); ++i) {
            if (const auto *number = std::get_if<std::int64_t>(&params[i])) {
                texts[i] = std::to_string(*number);
                values[i] = texts[i].c_str();
            } else if (const auto *text = std::get_if<std::string>(&params[i])) {
                values[i] = text->c_str();
            }
        }
        // Each statement is prepared once per connection and kept.
        const std::string text(sql);
        auto statement = m_prepared.find(text);
        if (statement == m_prepared.end()) {
            // The first statement is "k1", the next "k2". A failed prepare throws before the name
            // is stored, so the next new statement takes the same name.
            const std::string name = "k" + std::to_string(m_prepared.size() + 1);
            Result prepared(PQprepare(m_conn, name.c_str(), text.c_str(), static_cast<int>(params.size()), nullptr));
            check(prepared.get());
            statement = m_prepared.emplace(text, name).first;
        }
        Result result(PQexecPrepared(m_conn, statement->second.c_str(), static_cast<int>(params.size()),
                                     values.data(), nullptr, nullptr, 0));
        check(result.get());
        return result;
    }

    void check(PGresult *result)
    {
        const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
            return;
        const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
        const std::string message = std::string("PostgreSQL: ") + PQerrorMessage(m_conn);
        // SQLSTATE class 23 covers integrity violations, such as 23505 for a duplicate key.
        // Without a state, as after a lost connection, the plain Error is thrown.
        if (state && std::string_view(state).substr(0, 2) == "23")
            throw ConstraintError(message);
        throw Error(message);
    }

    PGconn *m_conn = nullptr;
    std::unordered_map<std::string, std::string> m_prepared; // SQL text -> statement name
};

} // namespace

std::string textArray(const std::vector<std::string> &values)
{
    std::string array = "{";
    for (const auto &value : values) {
        if (array.size() > 1)
            array += ',';
        array += '"';
        for (const char c : value) {
            if (c == '"' || c == '\\')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    array += '}';
    return array;
}

PostgresDatabase::PostgresDatabase(std::string url) : m_url(std::move(url)) {}

std::unique_ptr<Connection> PostgresDatabase::connect()
{
    return std::make_unique<PostgresConnection>(m_url);
}

} // namespace kelmora::server::db
