#pragma once

#include "http/router.h"

namespace kelmora::server::http {

// Each resource registers its routes under /api/v1.
void registerAuthRoutes(Router &router);
void registerProductRoutes(Router &router);
void registerCustomerRoutes(Router &router);
void registerSaleRoutes(Router &router);
void registerReportRoutes(Router &router);
// /readyz (the liveness answer /healthz stands with the login route).
void registerHealthRoutes(Router &router);

} // namespace kelmora::server::http
