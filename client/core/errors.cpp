/*
 * Builds each error's text once, as a fixed prefix plus the message, so what() can return a stable
 * pointer. The errorText overloads turn any caught exception into display text.
 */
#include "core/errors.h"

#include <QFileInfo>

namespace kelmora {

// m_message is declared before m_what, so it is already filled here; the moved-from parameter must
// not be used.
Error::Error(QString message, const QString &prefix)
    : m_message(std::move(message)), m_what((prefix + m_message).toStdString())
{
}

AppException::AppException(const QString &message) : Error(message, QStringLiteral("Exception: ")) {}

FormatError::FormatError(const QString &message)
    : Error(message, QStringLiteral("FormatException: "))
{
}

TypeError::TypeError(const QString &message, std::source_location where)
    : Error(message, QStringLiteral("TypeError: ")), m_location(where)
{
}

QString TypeError::locationText() const
{
    return QFileInfo(QString::fromUtf8(m_location.file_name())).fileName() + QLatin1Char(':')
           + QString::number(m_location.line());
}

HttpClientError::HttpClientError(const QString &message)
    : Error(message, QStringLiteral("ClientException: "))
{
}

QString errorText(const std::exception &e)
{
    if (auto *err = dynamic_cast<const Error *>(&e))
        return err->toString();
    return QString::fromUtf8(e.what());
}

QString errorText(std::exception_ptr e)
{
    try {
        // An exception_ptr can only be inspected by rethrowing it. A null pointer skips the throw
        // and ends at "Unknown error", as does anything not derived from std::exception.
        if (e)
            std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
    }
    return QStringLiteral("Unknown error");
}

} // namespace kelmora
