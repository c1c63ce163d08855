/*
 * Turns the command line and the environment into checked settings and keeps them for the whole
 * process. configure() reads each value from its option, else its variable, else a default, checks
 * them all, and stores them only at the end, so a failed call leaves the earlier settings as they
 * were. The stored values are function-local statics, each reached through one accessor that its
 * getter and setter share. The setters check nothing: a caller that bypasses configure() has to
 * pass values already in range. The help text is built from the same option descriptions that the
 * parser uses.
 */
#include "core/app_settings.h"

#include <QCommandLineParser>
#include <QHostAddress>
#include <QUrl>

#include <optional>

namespace kelmora {

namespace {

// The static is built on first use, so a setting can be read from any file's start-up code without
// depending on initialisation order. The reference returned is the stored value itself, which is
// how the setter writes it.
QString &currentApiBaseUrl()
{
    static QString url = QString::fromLatin1(AppSettings::defaultApiBaseUrl);
    return url;
}

int &currentRequestTimeout()
{
    static int seconds = AppSettings::defaultRequestTimeoutSeconds;
    return seconds;
}

int &currentScanGapMs()
{
    static int milliseconds = AppSettings::defaultScanGapMs;
    return milliseconds;
}

// An empty optional means that no printer is set up, which is also the state before configure()
// runs.
std::optional<ReceiptPrinterSetting> &currentReceiptPrinter()
{
    static std::optional<ReceiptPrinterSetting> printer;
    return printer;
}

QString &currentReceiptHeading()
{
    static QString heading = QString::fromLatin1(AppSettings::defaultReceiptHeading);
    return heading;
}

// One option of the app's command line and the environment variable that
// stands in for it.
struct Setting
{
    // The option's name without its dashes, as the parser wants it both when registering and when
    // looking up.
    const char *name;
    const char *environment;
    // Shown only in the help text, as the placeholder for the value. Having one is also what makes
    // the parser demand a value.
    const char *valueName;
};

constexpr Setting kApiBaseUrl{"api-base-url", "KELMORA_API_BASE_URL", "URL"};
constexpr Setting kRequestTimeout{"request-timeout", "KELMORA_REQUEST_TIMEOUT", "SECONDS"};
constexpr Setting kReceiptPrinter{"receipt-printer", "KELMORA_RECEIPT_PRINTER", "URL"};
constexpr Setting kReceiptWidth{"receipt-width", "KELMORA_RECEIPT_WIDTH", "58|80"};
constexpr Setting kReceiptHeading{"receipt-heading", "KELMORA_RECEIPT_HEADING", "TEXT"};
constexpr Setting kScanGapMs{"scan-gap-ms", "KELMORA_SCAN_GAP_MS", "N"};

// Parsing only records this option; showing the help and exiting is up to the caller.
// describeOptions() and asksForHelp() share the one object, so the names registered and the names
// looked up cannot drift apart.
const QCommandLineOption &helpOption()
{
    static const QCommandLineOption option({QStringLiteral("h"), QStringLiteral("help")},
                                           QStringLiteral("Shows this help and exits."));
    return option;
}

// The app's options. Qt's own (-platform, -style, ...) are not among them:
// the application object reads those, and here they are passed over.
void describeOptions(QCommandLineParser &parser)
{
    // Reads a word after a single dash as one name. Otherwise -style would be taken as the five
    // short options s, t, y, l and e, not as one option to pass over.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral("Kelmora POS, the point-of-sale app.\nEach option can also be set in the environment "
                       "variable\nin brackets after it; the command line wins."));
    parser.addOption(helpOption());
    const auto add = [&parser](const Setting &setting, const QString &description) {
        // The arg() call applies to the bracketed suffix alone, so a percent sign in the
        // description is left as it is.
        parser.addOption(QCommandLineOption(QString::fromLatin1(setting.name),
                                            description + QStringLiteral(" (%1)").arg(QLatin1String(setting.environment)),
                                            QString::fromLatin1(setting.valueName)));
    };
    add(kApiBaseUrl, QStringLiteral("The back end's base URL, ending in /api/v1: https, or http for a loopback "
                                    "host. Default %1.")
                         .arg(QLatin1String(AppSettings::defaultApiBaseUrl)));
    add(kRequestTimeout, QStringLiteral("Seconds a request may take before it fails, 1 to %1. Default %2.")
                             .arg(AppSettings::maxRequestTimeoutSeconds)
                             .arg(AppSettings::defaultRequestTimeoutSeconds));
    add(kReceiptPrinter, QStringLiteral("The receipt printer: tcp://HOST[:PORT], file:DEVICE or cups:QUEUE. "
                                        "Default none: no receipts are printed."));
    add(kReceiptWidth, QStringLiteral("The receipt paper's width in mm. Default %1.")
                           .arg(ReceiptPrinterSetting::defaultWidthMm));
    add(kReceiptHeading, QStringLiteral("The receipt's first line, the shop's name. Default \"%1\".")
                             .arg(QLatin1String(AppSettings::defaultReceiptHeading)));
    add(kScanGapMs, QStringLiteral("The longest gap between two characters of a barcode scan, in milliseconds, "
                                   "1 to %1. Default %2.")
                        .arg(AppSettings::maxScanGapMs)
                        .arg(AppSettings::defaultScanGapMs));
}

// The arguments read. False, with the message in `error`, when an option
// lacks its value; options the app does not know are left to Qt.
bool parseArguments(QCommandLineParser &parser, const QStringList &arguments, QString *error)
{
    describeOptions(parser);
    // parse() also fails on options it does not know, so a failure here is not yet an error. The
    // steps below tell the app's own mistakes from options meant for Qt.
    if (parser.parse(arguments))
        return true;
    for (const Setting &setting : {kApiBaseUrl, kRequestTimeout, kReceiptPrinter, kReceiptWidth, kReceiptHeading,
                                   kScanGapMs}) {
        const QString name = QString::fromLatin1(setting.name);
        // An option given last without a value counts as set but has no values. With
        // "--scan-gap-ms=" the value is an empty string, so the list is not empty and the caller
        // judges that text.
        if (parser.isSet(name) && parser.values(name).isEmpty()) {
            if (error)
                *error = QStringLiteral("Missing value for --%1.").arg(name);
            return false;
        }
    }
    // With no unknown name to blame, the failure concerns an option described here, such as
    // "--help=x", which takes no value.
    if (parser.unknownOptionNames().isEmpty()) {
        if (error)
            *error = parser.errorText();
        return false;
    }
    return true;
}

// The value given on the command line (the last one, with `--name VALUE` or
// `--name=VALUE`), else that of the environment variable when it is set.
std::optional<QString> valueOf(const QCommandLineParser &parser, const Setting &setting)
{
    const QString name = QString::fromLatin1(setting.name);
    if (parser.isSet(name))
        return parser.value(name);
    // A variable set to an empty string can still count as set. An empty request time-out then
    // makes configure() fail, while an empty receipt printer means none.
    if (qEnvironmentVariableIsSet(setting.environment))
        return qEnvironmentVariable(setting.environment);
    return std::nullopt;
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

int AppSettings::requestTimeoutSeconds()
{
    return currentRequestTimeout();
}

void AppSettings::setRequestTimeoutSeconds(int seconds)
{
    currentRequestTimeout() = seconds;
}

// Spaces around the number are allowed, but "30s", "1.5" and a number too large for an int all
// leave ok false. On success the error text is not touched.
std::optional<int> AppSettings::parseRequestTimeout(const QString &text, QString *error)
{
    bool ok = false;
    const int seconds = text.trimmed().toInt(&ok);
    if (!ok || seconds < 1 || seconds > maxRequestTimeoutSeconds) {
        if (error)
            *error = QStringLiteral("Invalid request time-out \"%1\": a whole number of seconds "
                                    "from 1 to %2 is required.")
                         .arg(text)
                         .arg(maxRequestTimeoutSeconds);
        return std::nullopt;
    }
    return seconds;
}

// Returns the URL in the form to store, or an empty string when it is refused; an accepted URL
// always has a scheme and a host, so it cannot be mistaken for a refusal.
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
    // Strict mode reports malformed input as invalid, where the default mode would try to repair
    // it.
    const QUrl parsed(trimmed, QUrl::StrictMode);
    if (!parsed.isValid())
        return fail(parsed.errorString());
    // Catches a forgotten scheme: "localhost:8080/api/v1" parses with "localhost" as its scheme
    // and no host at all.
    if (parsed.isRelative() || parsed.host().isEmpty())
        return fail(QStringLiteral("an absolute URL with a host is required."));
    const QString scheme = parsed.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return fail(QStringLiteral("the scheme must be https (or http for a loopback host)."));
    // Plain http is unencrypted, so it is accepted only where the traffic stays on this machine.
    if (scheme == QLatin1String("http") && !isLoopbackHost(parsed.host()))
        return fail(QStringLiteral("plain http is only allowed for a loopback host "
                                   "(127.0.0.1, ::1, localhost); use https."));
    if (!parsed.userInfo().isEmpty())
        return fail(QStringLiteral("user names or passwords in the URL are not allowed."));
    if (parsed.hasQuery() || parsed.hasFragment())
        return fail(QStringLiteral("a query or fragment is not allowed."));

    // Trailing slashes go so that an endpoint can be joined on with a single slash: a path of
    // "/api/v1//" becomes "/api/v1". The loop stops at the host at the latest, which was checked
    // to be non-empty.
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

// Uses a parser of its own and changes no setting. Arguments that do not parse give false even
// with the help option among them, so that configure() can report the mistake.
bool AppSettings::asksForHelp(const QStringList &arguments)
{
    QCommandLineParser parser;
    return parseArguments(parser, arguments, nullptr) && parser.isSet(helpOption());
}

QString AppSettings::helpText()
{
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

// The list must start with the program's name, as QCoreApplication's arguments do, because the
// parser skips the first entry.
bool AppSettings::configure(const QStringList &arguments, QString *error)
{
    QCommandLineParser parser;
    if (!parseArguments(parser, arguments, error))
        return false;

    const std::optional<QString> timeout = valueOf(parser, kRequestTimeout);
    int seconds = defaultRequestTimeoutSeconds;
    if (timeout) {
        const std::optional<int> parsed = parseRequestTimeout(*timeout, error);
        if (!parsed)
            return false;
        seconds = *parsed;
    }

    // The default takes the same path as a given value, so what is stored is always normalised.
    const QString url =
        validateApiBaseUrl(valueOf(parser, kApiBaseUrl).value_or(QString::fromLatin1(defaultApiBaseUrl)), error);
    if (url.isEmpty())
        return false;

    // The receipt printer: none unless a printer is named.
    const std::optional<QString> printerUrl = valueOf(parser, kReceiptPrinter);
    const std::optional<QString> width = valueOf(parser, kReceiptWidth);
    const std::optional<QString> heading = valueOf(parser, kReceiptHeading);
    int widthMm = ReceiptPrinterSetting::defaultWidthMm;
    // The width is checked even when no printer is named, so a wrong one stops the call either
    // way.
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
    // A blank value means no printer. Since the command line wins, "--receipt-printer=" switches
    // off a printer named in the environment.
    if (printerUrl && !printerUrl->trimmed().isEmpty()) {
        printer = ReceiptPrinterSetting::parse(*printerUrl, widthMm, error);
        if (!printer)
            return false;
    }

    const std::optional<QString> gapText = valueOf(parser, kScanGapMs);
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

    // Nothing below can fail, so the settings change together or not at all.
    setApiBaseUrl(url);
    setRequestTimeoutSeconds(seconds);
    setScanGapMs(gap);
    setReceiptPrinter(printer);
    // Unlike the other settings, an absent or blank heading is not reset: the stored one stays,
    // which is the default unless it was set before.
    if (heading && !heading->trimmed().isEmpty())
        setReceiptHeading(heading->trimmed());
    if (error)
        error->clear();
    return true;
}

} // namespace kelmora
