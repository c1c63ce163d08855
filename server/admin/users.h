#pragma once

#include "storage/database.h"

#include <stdexcept>
#include <string>

namespace kelmora::server::admin {

class AdminError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Passwords shorter than this are refused.
constexpr std::size_t kMinPasswordLength = 8;

// Finds the organisation by name or creates it; answers its id.
std::string ensureOrganization(db::Connection &db, const std::string &name);

// Creates a user in the organisation (created when missing) and answers the
// user's id. A taken user name or a short password is an AdminError.
std::string addUser(db::Connection &db, const std::string &organization, const std::string &username,
                    const std::string &password);

} // namespace kelmora::server::admin
