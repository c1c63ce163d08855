/*
 * Turns a printer URL and a paper width into a checked setting, and a setting back into a short
 * text for messages. parse() tests the width first, then picks a branch by the scheme before the
 * first colon. Each branch fills the fields of its own kind and leaves the others at their
 * defaults, so kind must be looked at before host, path or queue is used. Refusals come back as
 * nullopt, with a message if the caller passed somewhere to put it.
 */
#include "core/receipt_printer_setting.h"

#include <QDir>
#include <QUrl>

namespace kelmora {

QString ReceiptPrinterSetting::describe() const
{
    switch (kind) {
    case Kind::Tcp:
        // An IPv6 host has colons of its own, so brackets set it apart from the port: host ::1
        // with port 9100 gives [::1]:9100.
        return (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host)
               + QLatin1Char(':') + QString::number(port);
    case Kind::File:
        return path;
    case Kind::Cups:
        return QStringLiteral("queue ") + queue;
    }
    return {};
}

std::optional<int> ReceiptPrinterSetting::parseWidth(const QString &text)
{
    const QString trimmed = text.trimmed();
    // Compared as text, not as a number, so "58mm", "058" and "58.0" are refused.
    if (trimmed == QLatin1String("58"))
        return 58;
    if (trimmed == QLatin1String("80"))
        return 80;
    return std::nullopt;
}

bool ReceiptPrinterSetting::isValidQueueName(const QString &name)
{
    // A leading '-' would make lp read the name as an option.
    if (name.isEmpty() || name.size() > 127 || name.startsWith(QLatin1Char('-')))
        return false;
    for (const QChar c : name) {
        // The loop sees UTF-16 units, so a character outside the basic plane, such as an emoji,
        // arrives as two surrogates, which are not printable, and the name is refused.
        if (!c.isPrint() || c.isSpace())
            return false;
        if (c == QLatin1Char('/') || c == QLatin1Char('#') || c == QLatin1Char('\\') || c == QLatin1Char('"')
            || c == QLatin1Char('\''))
            return false;
    }
    return true;
}

std::optional<ReceiptPrinterSetting> ReceiptPrinterSetting::parse(const QString &url, int widthMm, QString *error)
{
    auto fail = [&](const QString &why) -> std::optional<ReceiptPrinterSetting> {
        // The two-text form of arg() fills both places in one pass, so a "%2" inside the URL stays
        // as typed.
        if (error)
            *error = QStringLiteral("Invalid receipt printer \"%1\": %2").arg(url, why);
        return std::nullopt;
    };
    if (widthMm != 58 && widthMm != 80) {
        if (error)
            *error = QStringLiteral("Invalid receipt width \"%1\": it must be 58 or 80 (mm).").arg(widthMm);
        return std::nullopt;
    }
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return fail(QStringLiteral("it is empty."));

    ReceiptPrinterSetting setting;
    setting.widthMm = widthMm;
    const qsizetype colon = trimmed.indexOf(QLatin1Char(':'));
    const QString scheme = colon > 0 ? trimmed.left(colon).toLower() : QString();

    if (scheme == QLatin1String("tcp")) {
        const QUrl parsed(trimmed, QUrl::StrictMode);
        if (!parsed.isValid() || parsed.host().isEmpty())
            return fail(QStringLiteral("expected tcp://HOST:PORT."));
        if (!parsed.userInfo().isEmpty() || parsed.hasQuery() || parsed.hasFragment()
            || (!parsed.path().isEmpty() && parsed.path() != QLatin1String("/")))
            return fail(QStringLiteral("expected tcp://HOST:PORT, with nothing after the port."));
        // A URL without a port gets 9100, while an explicit 0 is refused below. The range check
        // also keeps the cast to quint16 from cutting off digits.
        const int port = parsed.port(defaultPort);
        if (port <= 0 || port > 65535)
            return fail(QStringLiteral("the port must be between 1 and 65535."));
        setting.kind = Kind::Tcp;
        setting.host = parsed.host();
        setting.port = quint16(port);
        return setting;
    }
    if (scheme == QLatin1String("file")) {
        const QUrl parsed(trimmed, QUrl::StrictMode);
        if (!parsed.isValid() || !parsed.isLocalFile() || parsed.hasQuery() || parsed.hasFragment()
            || (!parsed.host().isEmpty() && parsed.host() != QLatin1String("localhost")))
            return fail(QStringLiteral("expected file:/path/to/device, a local absolute path."));
        // Cleaned before the root test, so that file:/dev/.. becomes "/" and is refused.
        const QString path = QDir::cleanPath(parsed.toLocalFile());
        if (!QDir::isAbsolutePath(path) || path == QLatin1String("/"))
            return fail(QStringLiteral("expected file:/path/to/device, a local absolute path."));
        setting.kind = Kind::File;
        setting.path = path;
        return setting;
    }
    if (scheme == QLatin1String("cups")) {
        const QString queue = trimmed.mid(colon + 1);
        if (!isValidQueueName(queue))
            return fail(QStringLiteral("expected cups:QUEUE, a queue name of printable characters without "
                                       "spaces, '/', '#', '\\' or quotes, not starting with '-'."));
        setting.kind = Kind::Cups;
        setting.queue = queue;
        return setting;
    }
    return fail(QStringLiteral("the printer must be tcp://HOST:PORT, file:/path/to/device or cups:QUEUE."));
}

} // namespace kelmora
