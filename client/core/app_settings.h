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

    // The receipt printer; none when receipts are not printed.
    static std::optional<ReceiptPrinterSetting> receiptPrinter();
    static void setReceiptPrinter(std::optional<ReceiptPrinterSetting> printer);
    // The first line of a printed receipt (the shop's name).
    static QString receiptHeading();
    static void setReceiptHeading(const QString &heading);

    static int scanGapMs();
    static void setScanGapMs(int milliseconds);

    // Reads --api-base-url URL (or --api-base-url=URL) from the arguments,
    // else KELMORA_API_BASE_URL, else keeps the default; the receipt
    // printer's options and the scan gap the same way. Validates and stores
    // them. False with a message in `error` when one is refused.
    static bool configure(const QStringList &arguments, QString *error);
};

} // namespace kelmora
