#include "core/app_settings.h"

#include <QHostAddress>
#include <QUrl>

#include <optional>

namespace kelmora {

namespace {

QString &currentApiBaseUrl()
{
    static QString url = QString::fromLatin1(AppSettings::defaultApiBaseUrl);
    return url;
}

int &currentScanGapMs()
{
    static int milliseconds = AppSettings::defaultScanGapMs;
    return milliseconds;
}

std::optional<ReceiptPrinterSetting> &currentReceiptPrinter()
{
    static std::optional<ReceiptPrinterSetting> printer;
    return printer;
}

QString &currentReceiptHeading()
{
    static QString heading = QStringLiteral("Kelmora POS");
    return heading;
}

// The value of `--name VALUE` or `--name=VALUE` (the last one given), else
// the environment variable `env` when set. False when the option lacks its
// value.
bool optionValue(const QStringList &arguments, const QString &option, const char *env,
                 std::optional<QString> *value, QString *error)
{
    value->reset();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments.at(i);
        if (arg == option) {
            if (i + 1 >= arguments.size()) {
                if (error)
                    *error = QStringLiteral("Missing value for %1.").arg(option);
                return false;
            }
            *value = arguments.at(++i);
        } else if (arg.startsWith(option + QLatin1Char('='))) {
            *value = arg.mid(option.size() + 1);
        }
    }
    if (!*value && qEnvironmentVariableIsSet(env))
        *value = qEnvironmentVariable(env);
    return true;
}

bool isLoopbackHost(const QString &host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    QHostAddress address;
    // QUrl keeps IPv6 hosts without brackets.
    if (!address.setAddress(host))
        return false;
    return address.isLoopback();
}

} // namespace

QString AppSettings::apiBaseUrl()
{
    return currentApiBaseUrl();
}

void AppSettings::setApiBaseUrl(const QString &url)
{
    currentApiBaseUrl() = url;
}

QString AppSettings::validateApiBaseUrl(const QString &url, QString *error)
{
    auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("Invalid API base URL \"%1\": %2").arg(url, why);
        return QString();
    };
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("it is empty."));
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return fail(parsed.errorString());
    if (parsed.isRelative() || parsed.host().isEmpty())
        return fail(QStringLiteral("an absolute URL with a host is required."));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail(QStringLiteral("the scheme must be https (or http for a loopback host)."));
    if (scheme == QLatin1String("http") && !isLoopbackHost(parsed.host()))
        return fail(QStringLiteral("plain http is only allowed for a loopback host "
                                   "(127.0.0.1, ::1, localhost); use https."));
    if (!parsed.userInfo().isEmpty())
        return fail(QStringLiteral("user names or passwords in the URL are not allowed."));
    if (parsed.hasQuery() || parsed.hasFragment())
        return fail(QStringLiteral("a query or fragment is not allowed."));

    QString normalised = parsed.toString(QUrl::FullyEncoded);
    while (normalised.endsWith(QLatin1Char('/')))
        normalised.chop(1);
    if (error)
        error->clear();
    return normalised;
}

std::optional<ReceiptPrinterSetting> AppSettings::receiptPrinter()
{
    return currentReceiptPrinter();
}

void AppSettings::setReceiptPrinter(std::optional<ReceiptPrinterSetting> printer)
{
    currentReceiptPrinter() = std::move(printer);
}

QString AppSettings::receiptHeading()
{
    return currentReceiptHeading();
}

void AppSettings::setReceiptHeading(const QString &heading)
{
    currentReceiptHeading() = heading;
}

int AppSettings::scanGapMs()
{
    return currentScanGapMs();
}

void AppSettings::setScanGapMs(int milliseconds)
{
    currentScanGapMs() = milliseconds;
}

bool AppSettings::configure(const QStringList &arguments, QString *error)
{
    std::optional<QString> candidate;
    if (!optionValue(arguments, QStringLiteral("--api-base-url"), "KELMORA_API_BASE_URL", &candidate, error))
        return false;
    if (!candidate)
        candidate = QString::fromLatin1(defaultApiBaseUrl);
    const QString url = validateApiBaseUrl(*candidate, error);
    if (url.isEmpty())
        return false;

    // The receipt printer: none unless a printer is named.
    std::optional<QString> printerUrl, width, heading;
    if (!optionValue(arguments, QStringLiteral("--receipt-printer"), "KELMORA_RECEIPT_PRINTER", &printerUrl, error)
        || !optionValue(arguments, QStringLiteral("--receipt-width"), "KELMORA_RECEIPT_WIDTH", &width, error)
        || !optionValue(arguments, QStringLiteral("--receipt-heading"), "KELMORA_RECEIPT_HEADING", &heading, error))
        return false;
    int widthMm = ReceiptPrinterSetting::defaultWidthMm;
    if (width) {
        const auto parsed = ReceiptPrinterSetting::parseWidth(*width);
        if (!parsed) {
            if (error)
                *error = QStringLiteral("Invalid receipt width \"%1\": it must be 58 or 80 (mm).").arg(*width);
            return false;
        }
        widthMm = *parsed;
    }
    std::optional<ReceiptPrinterSetting> printer;
    if (printerUrl && !printerUrl->trimmed().isEmpty()) {
        printer = ReceiptPrinterSetting::parse(*printerUrl, widthMm, error);
        if (!printer)
            return false;
    }

    std::optional<QString> gapText;
    if (!optionValue(arguments, QStringLiteral("--scan-gap-ms"), "KELMORA_SCAN_GAP_MS", &gapText, error))
        return false;
    int gap = defaultScanGapMs;
    if (gapText) {
        bool ok = false;
        gap = gapText->trimmed().toInt(&ok);
        if (!ok || gap < 1 || gap > maxScanGapMs) {
            if (error)
                *error = QStringLiteral("Invalid scan gap \"%1\": a whole number of milliseconds from 1 to %2 "
                                        "is required.")
                             .arg(*gapText)
                             .arg(maxScanGapMs);
            return false;
        }
    }

    setApiBaseUrl(url);
    setScanGapMs(gap);
    setReceiptPrinter(printer);
    if (heading && !heading->trimmed().isEmpty())
        setReceiptHeading(heading->trimmed());
    if (error)
        error->clear();
    return true;
}

} // namespace kelmora
