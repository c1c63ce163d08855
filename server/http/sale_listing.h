#pragma once

#include "http/router.h"

namespace kelmora::server::http {

// GET transactions. With `page` or `limit`: one page of sales, newest first
// (by the moment the server recorded them, then by id), counted from the
// newest sale named by `asOf` when given, so that sales recorded while a
// client pages neither repeat nor push rows to the next page. Without them:
// every sale, newest first, streamed batch by batch as it is read.
void listSales(RequestContext &ctx);

} // namespace kelmora::server::http
