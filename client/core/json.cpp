/*
 * Converts between text and Json, and reads typed members with errors that name the key. The
 * readers that take a key start at valueOf, which answers a missing key with null, so absent and
 * null count as the same: the require readers reject it through wrongType, the optional ones
 * return nullopt. Malformed JSON surfaces as FormatError, a wrong type as TypeError.
 */
#include "core/json.h"

#include "core/errors.h"

namespace kelmora::json {

namespace {

const Json &nullJson()
{
    // Static, because valueOf hands out a reference to it that must outlive the call.
    static const Json value;
    return value;
}

[[noreturn]] void wrongType(const Json &value, const char *expected, const char *key, Loc where)
{
    // The caller's location is passed on, since TypeError's default argument would record this
    // line instead.
    throw TypeError(QStringLiteral("type '%1' is not a subtype of type '%2' of '%3'")
                        .arg(typeName(value), QString::fromLatin1(expected), QString::fromUtf8(key)),
                    where);
}

} // namespace

Json parse(const QByteArray &utf8)
{
    try {
        return Json::parse(utf8.constData(), utf8.constData() + utf8.size());
    } catch (const nlohmann::json::parse_error &e) {
        // nlohmann's text names the byte offset, e.g. "... at line 1, column 1: ..."
        QString detail = QString::fromUtf8(e.what());
        // Drops the library's bracketed exception id. The search text has a space, so it does not
        // match the "parse_error" inside that id.
        const int cut = detail.indexOf(QStringLiteral("parse error"));
        if (cut >= 0)
            detail = detail.mid(cut);
        throw FormatError(QStringLiteral("Unexpected character (%1)").arg(detail));
    }
}

Json parse(const QString &text)
{
    return parse(text.toUtf8());
}

QString dump(const Json &value)
{
    // Compact output on one line with non-ASCII characters left as they are. The replace handler
    // puts U+FFFD in place of invalid UTF-8, where the default handler would throw.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QByteArray dumpUtf8(const Json &value)
{
    return QByteArray::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

namespace {

// The display text of `value` appended to `out`, in UTF-8: one buffer for
// the whole value, however deep.
void appendDisplayText(std::string &out, const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        out += "null";
        return;
    case Json::value_t::string:
        // Strings go in without quotes or escapes at any depth, so {"a":["x",1]} shows as {a: [x,
        // 1]}. The result is for reading and cannot be parsed back.
        out += value.get_ref<const std::string &>();
        return;
    case Json::value_t::object: {
        out += '{';
        bool first = true;
        for (const auto &[key, member] : value.get_ref<const Json::object_t &>()) {
            if (!first)
                out += ", ";
            first = false;
            out += key;
            out += ": ";
            appendDisplayText(out, member);
        }
        out += '}';
        return;
    }
    case Json::value_t::array: {
        out += '[';
        bool first = true;
        for (const Json &element : value) {
            if (!first)
                out += ", ";
            first = false;
            appendDisplayText(out, element);
        }
        out += ']';
        return;
    }
    default:
        out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
        return;
    }
}

} // namespace

QString displayText(const Json &value)
{
    std::string text;
    appendDisplayText(text, value);
    return QString::fromStdString(text);
}

QString toQString(const Json &stringValue)
{
    return QString::fromStdString(stringValue.get_ref<const std::string &>());
}

Json fromQString(const QString &text)
{
    return Json(text.toStdString());
}

Json fromOptional(const std::optional<QString> &text)
{
    return text ? fromQString(*text) : Json();
}

const Json &valueOf(const Json &object, const char *key)
{
    // A value that is not an object is treated as having no members, so the readers report the key
    // as null instead of the library throwing from find.
    if (!object.is_object())
        return nullJson();
    auto it = object.find(key);
    // The reference points into the caller's object and holds only while that object lives and
    // keeps this member.
    return it == object.end() ? nullJson() : *it;
}

QString requireString(const Json &object, const char *key, Loc where)
{
    const Json &v = valueOf(object, key);
    // A missing key fails here too, with the message "type 'Null' is not a subtype of type
    // 'String' of 'name'" for the key name.
    if (!v.is_string())
        wrongType(v, "String", key, where);
    return toQString(v);
}

std::optional<QString> optionalString(const Json &object, const char *key, Loc where)
{
    const Json &v = valueOf(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        wrongType(v, "String?", key, where);
    return toQString(v);
}

double requireDouble(const Json &object, const char *key, Loc where)
{
    const Json &v = valueOf(object, key);
    // Whole numbers are accepted as well, so 5 is returned as 5.0.
    if (!v.is_number())
        wrongType(v, "num", key, where);
    return v.get<double>();
}

qint64 requireInteger(const Json &object, const char *key, Loc where)
{
    const Json &v = valueOf(object, key);
    // The parser stores non-negative integers as unsigned, and is_number_integer accepts those
    // too. Without this check 9223372036854775808, one above INT64_MAX, would turn negative in the
    // conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
        wrongType(v, "int", key, where);
    // A number written with a fraction is refused even when it is whole, such as 5.0.
    if (!v.is_number_integer())
        wrongType(v, "int", key, where);
    return v.get<qint64>();
}

std::optional<qint64> optionalInteger(const Json &object, const char *key, Loc where)
{
    if (valueOf(object, key).is_null())
        return std::nullopt;
    return requireInteger(object, key, where);
}

std::optional<DateTime> optionalDateTime(const Json &object, const char *key, Loc where)
{
    const Json &v = valueOf(object, key);
    if (v.is_null())
        return std::nullopt;
    if (!v.is_string())
        wrongType(v, "String", key, where);
    // Only a missing or null member gives nullopt; an empty or malformed string throws FormatError
    // from parseIso.
    return DateTime::parseIso(toQString(v));
}

const Json &requireObject(const Json &value, const char *what, Loc where)
{
    if (!value.is_object())
        wrongType(value, "Map<String, dynamic>", what, where);
    // Returns the same reference it was given, so a check can be chained; the label is used only
    // in the error message.
    return value;
}

QString typeName(const Json &value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return QStringLiteral("Null");
    case Json::value_t::string:
        return QStringLiteral("String");
    case Json::value_t::boolean:
        return QStringLiteral("bool");
    case Json::value_t::number_integer:
    // Signed and unsigned share one name, as the difference is only how the parser stored the
    // number.
    case Json::value_t::number_unsigned:
        return QStringLiteral("int");
    case Json::value_t::number_float:
        return QStringLiteral("double");
    case Json::value_t::array:
        return QStringLiteral("List<dynamic>");
    case Json::value_t::object:
        return QStringLiteral("Map<String, dynamic>");
    default:
        return QStringLiteral("unknown");
    }
}

} // namespace kelmora::json
