#pragma once

#include <QString>
#include <QStringList>

namespace kelmora {

// The app's settings:
// - the back end's base URL, ending in /api/v1. Set from --api-base-url URL
//   or KELMORA_API_BASE_URL; default http://127.0.0.1:8080/api/v1.
// - the longest gap between two characters of a barcode scan, in
//   milliseconds. Set from --scan-gap-ms N or KELMORA_SCAN_GAP_MS; default
//   30, from 1 to 75 (a person types 80 ms apart or slower).
class AppSettings
{
public:
    static constexpr const char *defaultApiBaseUrl = "http://127.0.0.1:8080/api/v1";
    static constexpr int defaultScanGapMs = 30;
    static constexpr int maxScanGapMs = 75;

    static QString apiBaseUrl();
    static void setApiBaseUrl(const QString &url);

    // Checks a candidate base URL: absolute, http(s), http only for a loopback
    // host, no query or fragment. Returns the normalised URL (no trailing
    // slash) or an error text in `error`.
    static QString validateApiBaseUrl(const QString &url, QString *error);

    static int scanGapMs();
    static void setScanGapMs(int milliseconds);

    // Reads --api-base-url URL (or --api-base-url=URL) from the arguments,
    // else KELMORA_API_BASE_URL, else keeps the default; validates it and
    // stores it. The same for --scan-gap-ms and KELMORA_SCAN_GAP_MS. False
    // with a message in `error` when a value is refused.
    static bool configure(const QStringList &arguments, QString *error);
};

} // namespace kelmora
