#include "http/routes.h"
#include "storage/migrate.h"
#include "util/log.h"

namespace kelmora::server::http {
namespace {

// Ready to take requests: the database answers and its schema is the one
// this server expects. A load balancer sends requests only to ready servers.
void ready(RequestContext &ctx)
{
    try {
        if (!db::schemaIsCurrent(ctx.db())) {
            ctx.send(503, Json{{"status", "unavailable"}, {"message", "The database schema is not up to date"}});
            return;
        }
    } catch (const std::exception &error) {
        logLine(std::string("readiness check: ") + error.what());
        ctx.send(503, Json{{"status", "unavailable"}, {"message", "The database cannot be reached"}});
        return;
    }
    ctx.send(200, Json{{"status", "ready"}});
}

} // namespace

void registerHealthRoutes(Router &router)
{
    router.get("/readyz", ready, Access::Public);
}

} // namespace kelmora::server::http
