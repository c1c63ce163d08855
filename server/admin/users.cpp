/*
 * Creates users and the organisations they belong to. addUser refuses bad input before it touches
 * the database, then looks up the name and inserts inside one write transaction, with
 * ensureOrganization joining that transaction.
 */
#include "admin/users.h"

#include "auth/passwords.h"
#include "util/ids.h"
#include "util/text.h"
#include "util/time.h"

namespace kelmora::server::admin {

// Looks first and inserts second, without a transaction of its own. Callers should hold a write
// transaction, as addUser and seedDemo do, or two of them could both miss the name and create it
// twice.
std::string ensureOrganization(db::Connection &db, const std::string &name)
{
    const auto rows = db.query("SELECT id FROM organizations WHERE name = $1", {name});
    if (!rows.empty())
        return rows[0].text(0);
    const std::string id = newRecordId();
    db.execute("INSERT INTO organizations (id, name, created_at) VALUES ($1, $2, $3)", {id, name, nowMicros()});
    return id;
}

std::string addUser(db::Connection &db, const std::string &organization, const std::string &username,
                    const std::string &password)
{
    if (text::trim(organization).empty())
        throw AdminError("the organisation name must not be empty");
    if (text::trim(username).empty() || username != text::trim(username))
        throw AdminError("the user name must not be empty or begin or end with spaces");
    if (password.size() < kMinPasswordLength)
        throw AdminError("the password must have at least " + std::to_string(kMinPasswordLength) + " characters");
    // Hashed before the transaction opens, to keep the write lock short.
    const std::string hash = passwords::hash(password);

    db::WriteTransaction transaction(db);
    // User names are unique across all organisations, not within one. Throwing here comes before a
    // missing organisation would be created.
    if (!db.query("SELECT id FROM users WHERE username = $1", {username}).empty())
        throw AdminError("the user name '" + username + "' is taken");
    const std::string organizationId = ensureOrganization(db, organization);
    const std::string id = newRecordId();
    db.execute("INSERT INTO users (id, organization_id, username, password_hash, created_at) "
               "VALUES ($1, $2, $3, $4, $5)",
               {id, organizationId, username, hash, nowMicros()});
    transaction.commit();
    return id;
}

} // namespace kelmora::server::admin
