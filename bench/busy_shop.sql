-- A year of a busy shop, for the sales-history benchmarks: 50,000 products,
-- 10,000 customers and 100,000 sales of three lines, written straight into
-- a kelmora-server database (SQLite or PostgreSQL: the same text runs on
-- both) whose organisation "Bench Shop" and user "bench" exist already
-- (kelmora-server add-user makes them, and the schema). Sales are 315 s
-- apart over the year before 2026-12-01; every third one has no customer.
-- Ids are short texts of their own ("bp1", "bc1", "bs1", "bi1").
INSERT INTO products (id, organization_id, name, search_text, price_cents, stock, sku, category, description,
                      attributes, expiry_date, expiry_at, images, created_at, updated_at)
WITH RECURSIVE n(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < 50000)
SELECT 'bp' || CAST(i AS TEXT), o.id, 'Item ' || CAST(i AS TEXT),
       'item ' || CAST(i AS TEXT) || '
sku-' || CAST(i AS TEXT) || '
groceries',
       100 + i % 900, 1000000, 'SKU-' || CAST(i AS TEXT), 'Groceries', 'A product of the shop''s catalogue',
       NULL, NULL, NULL, NULL, 1733011200000000, 1733011200000000
FROM n, organizations o WHERE o.name = 'Bench Shop';

INSERT INTO customers (id, organization_id, name, email, phone, address, created_at, updated_at)
WITH RECURSIVE n(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < 10000)
SELECT 'bc' || CAST(i AS TEXT), o.id, 'Customer ' || CAST(i AS TEXT),
       'customer' || CAST(i AS TEXT) || '@example.com', NULL, NULL, 1733011200000000, 1733011200000000
FROM n, organizations o WHERE o.name = 'Bench Shop';

-- Line k (0, 1, 2) of sale i sells 1 + (i + k) % 3 of product (3i + k) % 50000 + 1,
-- whose price is 100 + id % 900 cents.
INSERT INTO sales (id, organization_id, user_id, customer_id, transaction_date, total_cents, payment_method,
                   discount_cents, tendered_cents, change_cents, created_at)
WITH RECURSIVE n(i) AS (SELECT CAST(1 AS BIGINT) UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
SELECT 'bs' || CAST(i AS TEXT), u.organization_id, u.id,
       CASE WHEN i % 3 = 0 THEN NULL ELSE 'bc' || CAST(i % 10000 + 1 AS TEXT) END,
       '2026-06-01T12:00:00.000',
       (1 + i % 3) * (100 + ((3 * i) % 50000 + 1) % 900)
         + (1 + (i + 1) % 3) * (100 + ((3 * i + 1) % 50000 + 1) % 900)
         + (1 + (i + 2) % 3) * (100 + ((3 * i + 2) % 50000 + 1) % 900),
       'Cash', 0, 0, 0, 1733011200000000 + i * 315000000
FROM n, users u WHERE u.username = 'bench';

INSERT INTO sale_items (id, organization_id, sale_id, position, product_id, quantity, price_cents)
WITH RECURSIVE n(j) AS (SELECT CAST(0 AS BIGINT) UNION ALL SELECT j + 1 FROM n WHERE j < 299999)
SELECT 'bi' || CAST(j AS TEXT), o.id, 'bs' || CAST(j / 3 + 1 AS TEXT), j % 3,
       'bp' || CAST((3 * (j / 3 + 1) + j % 3) % 50000 + 1 AS TEXT), 1 + (j / 3 + 1 + j % 3) % 3,
       100 + ((3 * (j / 3 + 1) + j % 3) % 50000 + 1) % 900
FROM n, organizations o WHERE o.name = 'Bench Shop';

ANALYZE;
