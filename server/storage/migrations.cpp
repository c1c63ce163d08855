#include "storage/migrations.h"

namespace kelmora::server::db {
namespace {

// Moments are BIGINT microseconds since the epoch (UTC); money is BIGINT
// cents. The same text runs on SQLite and PostgreSQL.

// The tables of the release before migrations existed: its databases have
// them all already (hence IF NOT EXISTS), new databases start from them.
constexpr const char *kFirstRelease = R"SQL(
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

constexpr const char *kSaleLineProduct = R"SQL(
ALTER TABLE sale_items ADD COLUMN product_name TEXT;
ALTER TABLE sale_items ADD COLUMN product_sku TEXT;
UPDATE sale_items SET
    product_name = (SELECT p.name FROM products p
                    WHERE p.organization_id = sale_items.organization_id AND p.id = sale_items.product_id),
    product_sku = (SELECT p.sku FROM products p
                   WHERE p.organization_id = sale_items.organization_id AND p.id = sale_items.product_id);
)SQL";

constexpr const char *kIdempotencyKeys = R"SQL(
CREATE TABLE idempotency_keys (
    organization_id TEXT NOT NULL,
    idempotency_key TEXT NOT NULL,
    request_hash TEXT NOT NULL,
    status INTEGER,
    response TEXT,
    created_at BIGINT NOT NULL,
    PRIMARY KEY (organization_id, idempotency_key)
);
CREATE INDEX idempotency_keys_created ON idempotency_keys(created_at);
)SQL";

// A substring index over products.search_text. SQLite: an FTS5 table with
// the trigram tokenizer, kept in step by triggers (its rows are the
// products' rowids). PostgreSQL: pg_trgm with a GIN index, used by LIKE.
constexpr const char *kProductSearchSqlite = R"SQL(
CREATE VIRTUAL TABLE products_search USING fts5(
    search_text, content='products', content_rowid='rowid', tokenize='trigram');
INSERT INTO products_search(products_search) VALUES ('rebuild');
CREATE TRIGGER products_search_insert AFTER INSERT ON products BEGIN
    INSERT INTO products_search(rowid, search_text) VALUES (new.rowid, new.search_text);
END;
CREATE TRIGGER products_search_delete AFTER DELETE ON products BEGIN
    INSERT INTO products_search(products_search, rowid, search_text) VALUES ('delete', old.rowid, old.search_text);
END;
CREATE TRIGGER products_search_update AFTER UPDATE OF search_text ON products BEGIN
    INSERT INTO products_search(products_search, rowid, search_text) VALUES ('delete', old.rowid, old.search_text);
    INSERT INTO products_search(rowid, search_text) VALUES (new.rowid, new.search_text);
END;
)SQL";

constexpr const char *kProductSearchPostgres = R"SQL(
CREATE EXTENSION IF NOT EXISTS pg_trgm;
CREATE INDEX products_search_trgm ON products USING gin (search_text gin_trgm_ops);
)SQL";

// Sales are paged newest first (created_at, id) and summed over a span of
// created_at: one index serves both, the sums from the index alone. It
// takes the place of the index on (organization_id, created_at, id).
constexpr const char *kSalesHistoryIndex = R"SQL(
CREATE INDEX sales_org_created_total ON sales(organization_id, created_at, id, total_cents);
DROP INDEX sales_org_created;
)SQL";

// A sale's lines are only ever read by their sale, in order: kept in that
// order, as the table's own key, a new line is written to one tree rather
// than three (the rows, the index on the line's id, the index by sale).
// The line's id stays in the key, so no stored data can stop the copy.
constexpr const char *kSaleLinesBySaleSqlite = R"SQL(
CREATE TABLE sale_items_by_sale (
    id TEXT NOT NULL,
    organization_id TEXT NOT NULL,
    sale_id TEXT NOT NULL REFERENCES sales(id),
    position INTEGER NOT NULL,
    product_id TEXT NOT NULL,
    quantity BIGINT NOT NULL,
    price_cents BIGINT NOT NULL,
    product_name TEXT,
    product_sku TEXT,
    PRIMARY KEY (organization_id, sale_id, position, id)
) WITHOUT ROWID;
INSERT INTO sale_items_by_sale (id, organization_id, sale_id, position, product_id, quantity, price_cents,
                                product_name, product_sku)
    SELECT id, organization_id, sale_id, position, product_id, quantity, price_cents, product_name, product_sku
    FROM sale_items;
DROP TABLE sale_items;
ALTER TABLE sale_items_by_sale RENAME TO sale_items;
)SQL";

constexpr const char *kSaleLinesBySalePostgres = R"SQL(
ALTER TABLE sale_items DROP CONSTRAINT sale_items_pkey;
DROP INDEX sale_items_sale;
ALTER TABLE sale_items ADD PRIMARY KEY (organization_id, sale_id, position, id);
)SQL";

// To change the schema, add one line at the end with the next number. Give
// postgresSql as a fourth value only where the two back ends need different
// text.
// The login throttle's counts, shared by every server on the database.
constexpr const char *kLoginFailures = R"SQL(
CREATE TABLE login_failures (
    key TEXT PRIMARY KEY,
    failures BIGINT NOT NULL,
    last_failure_at BIGINT NOT NULL,
    locked_until BIGINT NOT NULL
);
CREATE INDEX login_failures_last ON login_failures(last_failure_at);
)SQL";

// A number per organisation that moves whenever one of its products is
// added, removed, renamed or its search text changes (not with its stock):
// the server's in-memory copies of the search texts are checked against it.
constexpr const char *kProductNameGenerationsSqlite = R"SQL(
CREATE TABLE product_name_generations (
    organization_id TEXT PRIMARY KEY,
    generation BIGINT NOT NULL
);
CREATE TRIGGER product_name_generation_insert AFTER INSERT ON products BEGIN
    INSERT INTO product_name_generations (organization_id, generation) VALUES (new.organization_id, 1)
        ON CONFLICT (organization_id) DO UPDATE SET generation = product_name_generations.generation + 1;
END;
CREATE TRIGGER product_name_generation_delete AFTER DELETE ON products BEGIN
    INSERT INTO product_name_generations (organization_id, generation) VALUES (old.organization_id, 1)
        ON CONFLICT (organization_id) DO UPDATE SET generation = product_name_generations.generation + 1;
END;
CREATE TRIGGER product_name_generation_update AFTER UPDATE OF organization_id, name, search_text ON products
WHEN old.organization_id IS NOT new.organization_id OR old.name IS NOT new.name
    OR old.search_text IS NOT new.search_text BEGIN
    INSERT INTO product_name_generations (organization_id, generation) VALUES (old.organization_id, 1)
        ON CONFLICT (organization_id) DO UPDATE SET generation = product_name_generations.generation + 1;
    INSERT INTO product_name_generations (organization_id, generation) VALUES (new.organization_id, 1)
        ON CONFLICT (organization_id) DO UPDATE SET generation = product_name_generations.generation + 1;
END;
)SQL";

constexpr const char *kProductNameGenerationsPostgres = R"SQL(
CREATE TABLE product_name_generations (
    organization_id TEXT PRIMARY KEY,
    generation BIGINT NOT NULL
);
CREATE FUNCTION product_name_generation_move() RETURNS trigger LANGUAGE plpgsql AS $$
BEGIN
    IF TG_OP <> 'INSERT' THEN
        INSERT INTO product_name_generations AS g (organization_id, generation) VALUES (OLD.organization_id, 1)
            ON CONFLICT (organization_id) DO UPDATE SET generation = g.generation + 1;
    END IF;
    IF TG_OP <> 'DELETE' THEN
        INSERT INTO product_name_generations AS g (organization_id, generation) VALUES (NEW.organization_id, 1)
            ON CONFLICT (organization_id) DO UPDATE SET generation = g.generation + 1;
    END IF;
    RETURN NULL;
END
$$;
CREATE TRIGGER product_name_generation_insert_delete AFTER INSERT OR DELETE ON products
    FOR EACH ROW EXECUTE FUNCTION product_name_generation_move();
CREATE TRIGGER product_name_generation_update AFTER UPDATE OF organization_id, name, search_text ON products
    FOR EACH ROW WHEN (OLD.organization_id IS DISTINCT FROM NEW.organization_id OR OLD.name IS DISTINCT FROM NEW.name
                       OR OLD.search_text IS DISTINCT FROM NEW.search_text)
    EXECUTE FUNCTION product_name_generation_move();
)SQL";

constexpr Migration kMigrations[] = {
    {1, "tables of the first release", kFirstRelease},
    {2, "products carry a version", "ALTER TABLE products ADD COLUMN version BIGINT NOT NULL DEFAULT 1;"},
    {3, "sale lines keep the product's name and SKU", kSaleLineProduct},
    {4, "idempotency keys", kIdempotencyKeys},
    // With name and id, the index also gives a listing's order: SQLite would
    // otherwise walk the name index to save the sort.
    {5, "products found by their exact SKU (barcode scans)",
     "CREATE INDEX products_org_sku ON products(organization_id, sku, name, id);"},
    {6, "login throttle counts in the database", kLoginFailures},
    {7, "substring index for product search", kProductSearchSqlite, kProductSearchPostgres},
    {8, "sales paged and summed from one index", kSalesHistoryIndex},
    {9, "product name generations", kProductNameGenerationsSqlite, kProductNameGenerationsPostgres},
    // A sale is found by its id (the primary key) and then its organization
    // checked; the index on the two only cost every new sale a write.
    {10, "no second index on a sale's id", "DROP INDEX sales_org_id;"},
    {11, "sale lines kept in the order of their sale", kSaleLinesBySaleSqlite, kSaleLinesBySalePostgres},
};

constexpr bool numberedInOrder()
{
    int expected = 1;
    for (const Migration &step : kMigrations) {
        if (step.number != expected++)
            return false;
    }
    return true;
}
static_assert(numberedInOrder(), "migrations are numbered 1, 2, 3, ... in the order of the list");

} // namespace

std::span<const Migration> migrations()
{
    return kMigrations;
}

} // namespace kelmora::server::db
