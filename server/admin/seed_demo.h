#pragma once

#include "storage/database.h"

#include <string>

namespace kelmora::server::admin {

// Fills an empty database with the demo shop: the organisation "Demo Shop",
// the user "demo" with the given password, about 60 products over several
// categories (some low on stock, some expired, a few with pictures), 12
// customers and a few sales of today and earlier days. Answers false, and
// changes nothing, when the database holds any data.
bool seedDemo(db::Connection &db, const std::string &password);

} // namespace kelmora::server::admin
