/*
 * Answers the health check and the login, which trades a user name and password for a session
 * token. login reserves a throttle attempt, looks up the user, checks the password, reports the
 * outcome to the attempt, and only then stores a session. The database gets the token's hash; the
 * client gets the token.
 */
#include "auth/passwords.h"
#include "auth/tokens.h"
#include "http/http_error.h"
#include "http/routes.h"
#include "util/time.h"

namespace kelmora::server::http {
namespace {

// One text for an unknown name and a wrong password, so the answer does not tell them apart.
constexpr const char *kInvalidLogin = "Invalid username or password";

void login(RequestContext &ctx)
{
    const Json body = ctx.body();
    const auto username = body.find("username");
    const auto password = body.find("password");
    if (username == body.end() || password == body.end() || !username->is_string() || !password->is_string()
        || username->get_ref<const std::string &>().empty())
        throw badRequest("Both \"username\" and \"password\" are required as texts");
    // Both refer into body, which must therefore outlive the password check.
    const auto &name = username->get_ref<const std::string &>();
    const auto &secret = password->get_ref<const std::string &>();

    const std::string address = ctx.clientAddress();
    // The attempt takes its place against the limits before anything is
    // checked; it is given back (as a failure, a success or neither) below.
    LoginThrottle::Attempt attempt = ctx.app.throttle.reserve(name, address);
    // Refusing here costs neither a query nor a password hash.
    if (const auto wait = attempt.refusedFor()) {
        ctx.setHeader("Retry-After", std::to_string(*wait));
        throw HttpError(429, "Too many failed login attempts. Try again in " + std::to_string(*wait) + " seconds.");
    }

    const auto rows = ctx.db().query("SELECT id, organization_id, password_hash FROM users WHERE username = $1",
                                     {name});
    // No connection is held while the password is checked.
    ctx.releaseDb();
    bool valid = false;
    if (rows.empty())
        passwords::verifyAgainstNothing(secret);
    else
        valid = passwords::verify(rows[0].text(2), secret);
    if (!valid) {
        // Must come before the throw: an attempt that goes out of scope without an outcome is not
        // counted as a failure.
        attempt.failed();
        throw HttpError(401, kInvalidLogin);
    }
    attempt.succeeded();

    const std::string userId = rows[0].text(0);
    const std::string organizationId = rows[0].text(1);
    const std::string token = tokens::newToken();
    const auto now = nowMicros();
    // Asks for a connection anew, since the earlier one was released before the check.
    auto &db = ctx.db();
    // Each login sweeps out the expired sessions of all users.
    db.execute("DELETE FROM sessions WHERE expires_at <= $1", {now});
    // The lifetime is in seconds and the clock in microseconds: 3600 s adds 3'600'000'000.
    db.execute("INSERT INTO sessions (token_hash, user_id, organization_id, expires_at) VALUES ($1, $2, $3, $4)",
               {tokens::hashToken(token), userId, organizationId, now + ctx.app.tokenTtlSeconds * 1'000'000});

    Json answer = Json::object();
    answer["token"] = token;
    answer["userId"] = userId;
    answer["organizationId"] = organizationId;
    answer["expiresIn"] = ctx.app.tokenTtlSeconds;
    ctx.send(200, answer);
}

} // namespace

void registerAuthRoutes(Router &router)
{
    router.get("/healthz", [](RequestContext &ctx) { ctx.send(200, Json{{"status", "ok"}}); }, Access::Public);
    router.post("/api/v1/auth/login", login, Access::Public, Lane::Hashing);
}

} // namespace kelmora::server::http
