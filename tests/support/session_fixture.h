#pragma once

#include "coro_test.h"

#include "core/date_time.h"
#include "core/json.h"
#include "platform/preferences_store.h"
#include "providers/auth_provider.h"

#include <memory>
#include <optional>

namespace kelmora::test {

// The stored record as the app writes it.
inline QString sessionRecord(const std::optional<QString> &token, const QString &userId,
                             const QString &organizationId, const DateTime &expiry)
{
    Json record = Json::object();
    record["token"] = json::fromOptional(token);
    record["userId"] = userId.toStdString();
    record["organizationId"] = organizationId.toStdString();
    record["expiryDate"] = expiry.toIsoString().toStdString();
    return json::dump(record);
}

// A session restored from a stored record through loadAuthData(), the way
// the app gets one at start-up.
struct SessionFixture
{
    std::shared_ptr<MemoryPreferencesStore> store = std::make_shared<MemoryPreferencesStore>();
    std::shared_ptr<AuthProvider> auth;

    explicit SessionFixture(const QString &apiBaseUrl)
        : auth(StateObject::create<AuthProvider>(store, apiBaseUrl))
    {
    }

    // Restores a session with `token` valid for `secondsLeft` more seconds.
    bool restore(const QString &token, qint64 secondsLeft = 3600, const QString &userId = "user-1",
                 const QString &organizationId = "org-1")
    {
        store->setValue(QString::fromLatin1(AuthProvider::storageKey),
                        sessionRecord(token, userId, organizationId,
                                      DateTime::nowLocal().addSecs(secondsLeft)));
        return await(auth->loadAuthData()).value.value_or(false);
    }
};

} // namespace kelmora::test
