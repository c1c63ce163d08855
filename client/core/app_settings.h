#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace kelmora {

// The app's settings: the back end's base URL, ending in /api/v1, set from
// --api-base-url URL or KELMORA_API_BASE_URL (default
// http://127.0.0.1:8080/api/v1); and the request time-out in whole seconds,
// set from --request-timeout SECONDS or KELMORA_REQUEST_TIMEOUT (default 30).
class AppSettings
{
public:
    static constexpr const char *defaultApiBaseUrl = "http://127.0.0.1:8080/api/v1";

    static constexpr int defaultRequestTimeoutSeconds = 30;
    static constexpr int maxRequestTimeoutSeconds = 3600;

    static QString apiBaseUrl();
    static void setApiBaseUrl(const QString &url);

    // Checks a candidate base URL: absolute, http(s), http only for a loopback
    // host, no query or fragment. Returns the normalised URL (no trailing
    // slash) or an error text in `error`.
    static QString validateApiBaseUrl(const QString &url, QString *error);

    static int requestTimeoutSeconds();
    static void setRequestTimeoutSeconds(int seconds);
    // A whole number of seconds from 1 to maxRequestTimeoutSeconds; else
    // nullopt with an error text in `error`.
    static std::optional<int> parseRequestTimeout(const QString &text, QString *error);

    // Reads --request-timeout SECONDS (or --request-timeout=SECONDS), else
    // KELMORA_REQUEST_TIMEOUT, else keeps 30; then
    // reads --api-base-url URL (or --api-base-url=URL) from the arguments,
    // else KELMORA_API_BASE_URL, else keeps the default; validates it and
    // stores it. False with a message in `error` when it is refused.
    static bool configure(const QStringList &arguments, QString *error);
};

} // namespace kelmora
