#pragma once

#include <QString>

#include <exception>
#include <source_location>
#include <string>

namespace kelmora {

// Base of every error the app raises. Each kind has its own text form, the one
// the user-facing screens look at (the login screen keys on "Exception:").
class Error : public std::exception
{
public:
    const char *what() const noexcept override { return m_what.c_str(); }
    QString toString() const { return QString::fromStdString(m_what); }
    const QString &message() const { return m_message; }

protected:
    Error(QString message, const QString &prefix);

private:
    QString m_message;
    std::string m_what;
};

// The generic failure with a message: "Exception: <message>".
class AppException : public Error
{
public:
    explicit AppException(const QString &message);
};

// Text that does not parse: bad JSON, a bad date-time. "FormatException: <message>".
class FormatError : public Error
{
public:
    explicit FormatError(const QString &message);
};

// A JSON value of the wrong type, or a required value missing. Carries the
// place of the check that failed. "TypeError: <message>" (no "Exception:" in it).
class TypeError : public Error
{
public:
    explicit TypeError(const QString &message,
                       std::source_location where = std::source_location::current());
    const std::source_location &location() const { return m_location; }
    // "file.cpp:123"
    QString locationText() const;

private:
    std::source_location m_location;
};

// The HTTP client could not send or receive: refused, unreachable, TLS.
// "ClientException: <message>".
class HttpClientError : public Error
{
public:
    explicit HttpClientError(const QString &message);
};

// The text form of any caught exception: the Error's own form, else what().
QString errorText(const std::exception &e);
QString errorText(std::exception_ptr e);

} // namespace kelmora
