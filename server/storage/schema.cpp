/*
 * Creates the server's base tables and indexes from one SQL script, and probes whether they are
 * there. The script creates only what is missing, so running it again changes nothing. IF NOT
 * EXISTS compares names only: a column added to a CREATE TABLE here does not reach a database that
 * already has that table.
 */
#include "storage/schema.h"

namespace kelmora::server::db {
namespace {

// Moments are BIGINT microseconds since the epoch (UTC); money is BIGINT
// cents. The same text runs on SQLite and PostgreSQL.
constexpr const char *kSchema = R"SQL(
CREATE TABLE IF NOT EXISTS organizations (
    id TEXT PRIMARY KEY,
    name TEXT NOT NULL UNIQUE,
    created_at BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS users (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    username TEXT NOT NULL UNIQUE,
    password_hash TEXT NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS users_org ON users(organization_id, id);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    user_id TEXT NOT NULL REFERENCES users(id),
    organization_id TEXT NOT NULL,
    expires_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_expiry ON sessions(expires_at);
CREATE TABLE IF NOT EXISTS products (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    name TEXT NOT NULL,
    search_text TEXT NOT NULL,
    price_cents BIGINT NOT NULL,
    stock BIGINT NOT NULL,
    sku TEXT,
    category TEXT,
    description TEXT,
    attributes TEXT,
    expiry_date TEXT,
    expiry_at BIGINT,
    images TEXT,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS products_org_id ON products(organization_id, id);
CREATE INDEX IF NOT EXISTS products_org_name ON products(organization_id, name, id);
CREATE INDEX IF NOT EXISTS products_org_stock ON products(organization_id, stock);
CREATE TABLE IF NOT EXISTS customers (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    name TEXT NOT NULL,
    email TEXT,
    phone TEXT,
    address TEXT,
    created_at BIGINT NOT NULL,
    updated_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS customers_org_id ON customers(organization_id, id);
CREATE INDEX IF NOT EXISTS customers_org_name ON customers(organization_id, name, id);
CREATE TABLE IF NOT EXISTS sales (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL REFERENCES organizations(id),
    user_id TEXT NOT NULL,
    customer_id TEXT,
    transaction_date TEXT NOT NULL,
    total_cents BIGINT NOT NULL,
    payment_method TEXT NOT NULL,
    discount_cents BIGINT NOT NULL,
    tendered_cents BIGINT NOT NULL,
    change_cents BIGINT NOT NULL,
    created_at BIGINT NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS sales_org_id ON sales(organization_id, id);
CREATE INDEX IF NOT EXISTS sales_org_created ON sales(organization_id, created_at, id);
CREATE TABLE IF NOT EXISTS sale_items (
    id TEXT PRIMARY KEY,
    organization_id TEXT NOT NULL,
    sale_id TEXT NOT NULL REFERENCES sales(id),
    position INTEGER NOT NULL,
    product_id TEXT NOT NULL,
    quantity BIGINT NOT NULL,
    price_cents BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS sale_items_sale ON sale_items(organization_id, sale_id, position);
)SQL";

} // namespace

void ensureSchema(Connection &connection)
{
    // Opened before the script, so that all its statements belong to one transaction; both back
    // ends can create tables inside one. Nothing is kept until commit() is reached.
    WriteTransaction transaction(connection);
    connection.executeScript(kSchema);
    transaction.commit();
}

// Looks for one table only and compares no columns or indexes. The script creates sale_items after
// the other tables, so finding it stands for them all; a table added behind it would have to take
// its place in this query.
bool schemaIsCurrent(Connection &connection)
{
    // The last table the schema makes; a query on a missing table fails.
    try {
        // The condition is false for every row, so no sale is counted, yet the table name must
        // still resolve. The answer itself, a single row holding 0, is not used.
        connection.query("SELECT COUNT(*) FROM sale_items WHERE 1 = 0");
        return true;
    } catch (const Error &) {
        // Any database Error ends here, a lost connection as well as a missing table. On
        // PostgreSQL a failed query also aborts a transaction that is already open, so this probe
        // belongs outside one.
        return false;
    }
}

} // namespace kelmora::server::db
