#pragma once

#include "core/receipt_printer_setting.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace kelmora {

// The app's settings:
// - the back end's base URL, ending in /api/v1. Set from --api-base-url URL
//   or KELMORA_API_BASE_URL; default http://127.0.0.1:8080/api/v1.
// - the optional receipt printer, set from --receipt-printer URL or
//   KELMORA_RECEIPT_PRINTER, with --receipt-width 58|80 or KELMORA_RECEIPT_WIDTH
//   (default 58) and --receipt-heading TEXT or KELMORA_RECEIPT_HEADING (default
//   "Kelmora POS").
// - the longest gap between two characters of a barcode scan, in
//   milliseconds. Set from --scan-gap-ms N or KELMORA_SCAN_GAP_MS; default
//   30, from 1 to 75 (a person types 80 ms apart or slower).
// - the request time-out in whole seconds, set from --request-timeout SECONDS
//   or KELMORA_REQUEST_TIMEOUT (default 30, from 1 to 3600).
class AppSettings
{
public:
    static constexpr const char *defaultApiBaseUrl = "http://127.0.0.1:8080/api/v1";
    static constexpr int defaultScanGapMs = 30;
    static constexpr int maxScanGapMs = 75;

    static constexpr const char *defaultReceiptHeading = "Kelmora POS";

    static constexpr int defaultRequestTimeoutSeconds = 30;
    static constexpr int maxRequestTimeoutSeconds = 3600;

    static QString apiBaseUrl();
    static void setApiBaseUrl(const QString &url);

    // Checks a candidate base URL: absolute, http(s), http only for a loopback
    // host, no query or fragment. Returns the normalised URL (no trailing
    // slash) or an error text in `error`.
    static QString validateApiBaseUrl(const QString &url, QString *error);

    // The receipt printer; none when receipts are not printed.
    static std::optional<ReceiptPrinterSetting> receiptPrinter();
    static void setReceiptPrinter(std::optional<ReceiptPrinterSetting> printer);
    // The first line of a printed receipt (the shop's name).
    static QString receiptHeading();
    static void setReceiptHeading(const QString &heading);

    static int scanGapMs();
    static void setScanGapMs(int milliseconds);

    static int requestTimeoutSeconds();
    static void setRequestTimeoutSeconds(int seconds);
    // A whole number of seconds from 1 to maxRequestTimeoutSeconds; else
    // nullopt with an error text in `error`.
    static std::optional<int> parseRequestTimeout(const QString &text, QString *error);

    // Reads --api-base-url URL (or --api-base-url=URL) from the arguments,
    // else KELMORA_API_BASE_URL, else keeps the default; the request
    // time-out, the receipt printer's options and the scan gap the same way.
    // Validates and stores them. False with a message in `error` when one is
    // refused or lacks its value. Options the app does not know (Qt's own,
    // such as -platform) are passed over.
    static bool configure(const QStringList &arguments, QString *error);
    // Whether the arguments ask for the help (-h, --help), and its text:
    // every option with its environment variable and default.
    static bool asksForHelp(const QStringList &arguments);
    static QString helpText();
};

} // namespace kelmora
