#pragma once

#include <QString>
#include <QStringList>

namespace kelmora {

// The app's one setting: the back end's base URL, ending in /api/v1.
// Set from --api-base-url URL or KELMORA_API_BASE_URL; default
// http://127.0.0.1:8080/api/v1.
class AppSettings
{
public:
    static constexpr const char *defaultApiBaseUrl = "http://127.0.0.1:8080/api/v1";

    static QString apiBaseUrl();
    static void setApiBaseUrl(const QString &url);

    // Checks a candidate base URL: absolute, http(s), http only for a loopback
    // host, no query or fragment. Returns the normalised URL (no trailing
    // slash) or an error text in `error`.
    static QString validateApiBaseUrl(const QString &url, QString *error);

    // Reads --api-base-url URL (or --api-base-url=URL) from the arguments,
    // else KELMORA_API_BASE_URL, else keeps the default; validates it and
    // stores it. False with a message in `error` when it is refused.
    static bool configure(const QStringList &arguments, QString *error);
};

} // namespace kelmora
