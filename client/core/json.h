#pragma once

#include "core/date_time.h"

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>

#include <optional>
#include <source_location>

namespace kelmora {

// Ordered JSON: keeps key order, tells 5 from 5.0, writes 10.0 as 10.0.
using Json = nlohmann::ordered_json;

namespace json {

// Decodes JSON text; throws FormatError for text that is not JSON.
Json parse(const QByteArray &utf8);
Json parse(const QString &text);
// Compact encoding.
QString dump(const Json &value);
QByteArray dumpUtf8(const Json &value);
// The plain text form used in log lines: {name: Tea, price: 10.0}, [1, 2], null.
QString displayText(const Json &value);

QString toQString(const Json &stringValue);
Json fromQString(const QString &text);
Json fromOptional(const std::optional<QString> &text);

// Readers for the records' rules. Each raises TypeError (carrying the caller's
// source location) or FormatError for date-time text.
using Loc = std::source_location;
// The value under key, or a null JSON value when the key is absent.
const Json &valueOf(const Json &object, const char *key);
QString requireString(const Json &object, const char *key, Loc where = Loc::current());
std::optional<QString> optionalString(const Json &object, const char *key,
                                      Loc where = Loc::current());
// Any JSON number, read as double (5 gives 5.0).
double requireDouble(const Json &object, const char *key, Loc where = Loc::current());
// An integer JSON number only (5.0 is refused).
qint64 requireInteger(const Json &object, const char *key, Loc where = Loc::current());
std::optional<qint64> optionalInteger(const Json &object, const char *key,
                                      Loc where = Loc::current());
// Text parsed as ISO 8601, or absent/null.
std::optional<DateTime> optionalDateTime(const Json &object, const char *key,
                                         Loc where = Loc::current());
// A JSON object is required (else TypeError).
const Json &requireObject(const Json &value, const char *what, Loc where = Loc::current());

// Name of a JSON value's type for messages ("Null", "String", "int", ...).
QString typeName(const Json &value);

} // namespace json
} // namespace kelmora
