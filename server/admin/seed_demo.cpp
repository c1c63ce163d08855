/*
 * Fills an empty database with one organisation, one user, a product catalogue, customers and a
 * few sales, all in a single write transaction. Products and customers go in first and are
 * remembered in memory, because the sales refer to their ids and copy product details. Prices,
 * stock and quantities come from arithmetic on running counters, not from random numbers, so each
 * run gives the same shop apart from record ids, the password hash and the dates.
 */
#include "admin/seed_demo.h"

#include <algorithm>

#include "admin/users.h"
#include "auth/passwords.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

#include <nlohmann/json.hpp>

#include <array>
#include <vector>

namespace kelmora::server::admin {
namespace {

using Json = nlohmann::ordered_json;

struct Category {
    const char *name;
    const char *skuPrefix;
    std::vector<const char *> products;
};

// The position in this list matters: it decides a product's SKU number, price, stock and expiry,
// so an insertion shifts the values of those after it. The names Dairy, Bakery, Produce and
// Beverages are also compared literally in seedDemo, and a renamed category would lose its expiry
// dates or attributes.
const std::array<Category, 7> &categories()
{
    static const std::array<Category, 7> list{{
        {"Beverages", "BEV", {"Green Tea", "Black Coffee Beans", "Orange Juice", "Sparkling Water", "Cola",
                              "Mango Lassi", "Herbal Infusion", "Iced Tea", "Apple Juice"}},
        {"Bakery", "BAK", {"Sourdough Loaf", "Whole Wheat Bread", "Croissant", "Blueberry Muffin", "Bagel",
                           "Cinnamon Roll", "Baguette", "Rye Bread"}},
        {"Dairy", "DAI", {"Whole Milk", "Greek Yogurt", "Cheddar Cheese", "Butter", "Paneer", "Cream Cheese",
                          "Skimmed Milk", "Mozzarella", "Buttermilk"}},
        {"Produce", "PRO", {"Bananas", "Red Apples", "Tomatoes", "Spinach", "Carrots", "Onions", "Avocado",
                            "Lemons", "Potatoes"}},
        {"Snacks", "SNA", {"Salted Peanuts", "Potato Chips", "Dark Chocolate", "Granola Bar", "Popcorn",
                           "Trail Mix", "Rice Crackers", "Cashews"}},
        {"Household", "HOU", {"Dish Soap", "Paper Towels", "Laundry Detergent", "Trash Bags", "Sponges",
                              "Glass Cleaner", "Light Bulb", "Batteries AA"}},
        {"Personal Care", "PER", {"Toothpaste", "Shampoo", "Hand Soap", "Body Lotion", "Toothbrush",
                                  "Sunscreen", "Deodorant", "Lip Balm", "Face Wash"}},
    }};
    return list;
}

const std::array<const char *, 12> kCustomerNames = {
    "Aisha Khan", "Ben Carter", "Chloe Dubois", "Daniel Okafor", "Elena Rossi", "Farhan Ali",
    "Grace Lee", "Hiro Tanaka", "Isabel Garcia", "Jonas Berg", "Kavya Nair", "Liam O'Brien"};

bool databaseIsEmpty(db::Connection &db)
{
    for (const char *table : {"organizations", "users", "products", "customers", "sales"}) {
        // COUNT gives a row even for an empty table, so at(0) finds one. A single row in one of
        // these tables is enough to refuse the seeding.
        if (db.query(std::string("SELECT COUNT(*) FROM ") + table).at(0).integer(0) != 0)
            return false;
    }
    return true;
}

// 24 * 60 * 60 seconds in microseconds, the unit of nowMicros.
constexpr std::int64_t kDayMicros = 86'400'000'000;

// The part of an inserted product that a sale line needs later, kept so that the sales need not
// read the products back.
struct SeededProduct {
    std::string id;
    std::int64_t priceCents;
    std::string name;
    std::string sku;
};

} // namespace

bool seedDemo(db::Connection &db, const std::string &password)
{
    if (password.size() < kMinPasswordLength)
        throw AdminError("the password must have at least " + std::to_string(kMinPasswordLength) + " characters");
    // Hashed before the transaction starts, so the write lock is not held during that work.
    const std::string hash = passwords::hash(password);

    db::WriteTransaction transaction(db);
    // Tested inside the transaction, so no other writer can add rows between the test and the
    // inserts. Nothing has been written yet when this returns false.
    if (!databaseIsEmpty(db))
        return false;
    const auto now = nowMicros();
    const std::string org = ensureOrganization(db, "Demo Shop");
    const std::string userId = newRecordId();
    db.execute("INSERT INTO users (id, organization_id, username, password_hash, created_at) "
               "VALUES ($1, $2, 'demo', $3, $4)",
               {userId, org, hash, now});

    std::vector<SeededProduct> products;
    // serial runs through the whole catalogue and varies price and stock; index starts again in
    // each category and numbers the SKUs.
    int serial = 0;
    for (const auto &category : categories()) {
        int index = 0;
        for (const char *name : category.products) {
            ++serial;
            ++index;
            // Gives prices from 99 to 1998 cents: serial 1 costs 99 + 137 = 236, and serial 14
            // wraps round to 99 + 18 = 117.
            const std::int64_t priceCents = 99 + (serial * 137) % 1900;
            // Every fifth product is low on stock, two of them sold out.
            const std::int64_t stock = serial % 5 == 0 ? (serial % 10 == 0 ? 0 : 3 + serial % 7) : 15 + (serial * 13) % 120;
            // The first beverage becomes BEV-001. Since index restarts, it is the prefix that
            // keeps SKUs of different categories apart.
            char sku[32];
            std::snprintf(sku, sizeof sku, "%s-%03d", category.skuPrefix, index);
            const std::string categoryName = category.name;
            db::Value expiryText, expiryAt;
            const bool perishable = categoryName == "Dairy" || categoryName == "Bakery" || categoryName == "Produce";
            // In these categories index 4 expired 5 days ago and index 8 expired 9 days ago, while
            // index 1 expires in 7 days and index 9 in 39.
            if (perishable) {
                // Some expired days ago, the rest expire in the coming weeks.
                const std::int64_t days = index % 4 == 0 ? -(index + 1) : 3 + index * 4;
                // Moved back to the start of its local day, and both the text and the number are
                // made from that one value, so the two columns agree.
                const EpochMicros expiry = localDayOf(now + days * kDayMicros).start;
                expiryText = formatLocal(expiry);
                expiryAt = expiry;
            }
            db::Value images;
            // Only the first product of each category gets pictures, as a JSON list with one
            // primary entry.
            if (index == 1) {
                Json list = Json::array();
                list.push_back(Json{{"url", std::string("https://images.example.com/demo/") + sku + ".jpg"},
                                    {"isPrimary", true}});
                list.push_back(Json{{"url", std::string("https://images.example.com/demo/") + sku + "-side.jpg"},
                                    {"isPrimary", false}});
                images = list.dump();
            }
            db::Value attributes;
            if (categoryName == "Beverages")
                attributes = Json{{"volume", "500 ml"}}.dump();
            const std::string id = newRecordId();
            // $14 is used twice, so created_at and updated_at start out equal.
            db.execute(
                "INSERT INTO products (id, organization_id, name, search_text, price_cents, stock, sku, category, "
                "description, attributes, expiry_date, expiry_at, images, created_at, updated_at) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $14)",
                {id, org, std::string(name),
                 text::fold(name) + "\n" + text::fold(sku) + "\n" + text::fold(categoryName), priceCents, stock,
                 std::string(sku), categoryName, std::string(name) + " from the demo catalogue", attributes,
                 expiryText, expiryAt, images, now});
            products.push_back({id, priceCents, std::string(name), std::string(sku)});
        }
    }

    std::vector<std::string> customers;
    for (std::size_t i = 0; i < kCustomerNames.size(); ++i) {
        const std::string name = kCustomerNames[i];
        std::string email = text::fold(name);
        // Spaces and apostrophes, as in Liam O'Brien, become dots so that the name can stand
        // before the @.
        for (char &c : email)
            c = (c == ' ' || c == '\'') ? '.' : c;
        const std::string id = newRecordId();
        db.execute("INSERT INTO customers (id, organization_id, name, email, phone, address, created_at, updated_at) "
                   "VALUES ($1, $2, $3, $4, $5, $6, $7, $7)",
                   {id, org, name, email + "@example.com", "+1 555 01" + std::to_string(10 + i),
                    std::to_string(10 + i * 7) + " Market Street", now});
        customers.push_back(id);
    }

    // Eight sales: three today, the others over the past days. They lie ten
    // minutes apart, but never before the start of their own day, so that
    // just after midnight the day's three are still the day's.
    const std::array<std::int64_t, 8> daysAgo = {0, 0, 0, 1, 1, 2, 4, 6};
    for (std::size_t s = 0; s < daysAgo.size(); ++s) {
        const EpochMicros dayMoment = now - daysAgo[s] * kDayMicros;
        // The step is 600'000'000 microseconds, or ten minutes, for each sale: sale 5 lies two
        // days and 50 minutes back unless its day began later than that.
        const EpochMicros when =
            std::max(dayMoment - static_cast<std::int64_t>(s) * 600'000'000, localDayOf(dayMoment).start);
        const std::string saleId = newRecordId();
        std::int64_t total = 0;
        std::vector<std::pair<const SeededProduct *, std::int64_t>> lines;
        // The sales have one, two or three lines in turn: sale 0 has one, sale 2 has three, sale 3
        // has one again.
        for (std::size_t l = 0; l < 1 + s % 3; ++l) {
            // With 60 products, sale 2 takes the entries 14, 25 and 36. Steps of 11 keep the lines
            // of one sale on different products. The pointers kept in lines stay valid because
            // products no longer grows.
            const auto &product = products[(s * 7 + l * 11) % products.size()];
            const std::int64_t quantity = 1 + static_cast<std::int64_t>((s + l) % 3);
            lines.emplace_back(&product, quantity);
            total += product.priceCents * quantity;
        }
        // Rounds up to the next full 1000 cents: a total of 2340 is paid with 3000 and gives 660
        // change, while exactly 3000 stays 3000.
        const std::int64_t tendered = ((total + 999) / 1000) * 1000;
        // Even-numbered sales get a customer, the odd ones a default value instead. The sale is
        // inserted before its lines, which refer to saleId.
        db.execute("INSERT INTO sales (id, organization_id, user_id, customer_id, transaction_date, total_cents, "
                   "payment_method, discount_cents, tendered_cents, change_cents, created_at) "
                   "VALUES ($1, $2, $3, $4, $5, $6, 'Cash', 0, $7, $8, $9)",
                   {saleId, org, userId, s % 2 == 0 ? db::Value(customers[s % customers.size()]) : db::Value(),
                    formatLocal(when), total, tendered, tendered - total, when});
        std::int64_t position = 0;
        for (const auto &[product, quantity] : lines) {
            // Price, name and SKU are copied into the line, so a later change to the product does
            // not alter what the sale recorded.
            db.execute("INSERT INTO sale_items (id, organization_id, sale_id, position, product_id, quantity, "
                       "price_cents, product_name, product_sku) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                       {newRecordId(), org, saleId, position++, product->id, quantity, product->priceCents,
                        product->name, product->sku});
        }
    }
    transaction.commit();
    return true;
}

} // namespace kelmora::server::admin
