/*
 * Writes a product row as JSON text by appending fixed keys and column values in turn. The column
 * numbers are positions in kProductColumns, so that list and these numbers must change together.
 */
#include "http/product_json.h"

#include "http/json_text.h"
#include "util/time.h"

namespace kelmora::server::http {

namespace {

// A NULL column is written as an empty text here, where textOrNull writes null.
void text(std::string &out, const db::Row &row, std::size_t i)
{
    const auto &value = row.at(i);
    json_text::appendString(out, value ? std::string_view(*value) : std::string_view());
}

void textOrNull(std::string &out, const db::Row &row, std::size_t i)
{
    if (row.isNull(i))
        out += "null";
    else
        json_text::appendString(out, *row.at(i));
}

// The stored text is parsed and written again, so its spacing does not reach the answer, while its
// keys keep their order.
void storedJsonOrNull(std::string &out, const db::Row &row, std::size_t i)
{
    if (row.isNull(i))
        out += "null";
    else
        json_text::appendValue(out, Json::parse(*row.at(i), nullptr, false));
}

} // namespace

void appendProductJson(std::string &out, const db::Row &row)
{
    out += "{\"_id\":";
    text(out, row, 0);
    out += ",\"organizationId\":";
    text(out, row, 1);
    out += ",\"name\":";
    text(out, row, 2);
    out += ",\"price\":";
    // Stored as cents, written as units: 1250 becomes 12.5 and 500 becomes 5.0.
    json_text::appendCents(out, row.integer(3));
    out += ",\"stock\":";
    json_text::appendInteger(out, row.integer(4));
    out += ",\"sku\":";
    textOrNull(out, row, 5);
    out += ",\"category\":";
    textOrNull(out, row, 6);
    out += ",\"description\":";
    textOrNull(out, row, 7);
    out += ",\"attributes\":";
    storedJsonOrNull(out, row, 8);
    out += ",\"expiryDate\":";
    textOrNull(out, row, 9);
    out += ",\"images\":";
    storedJsonOrNull(out, row, 10);
    out += ",\"createdAt\":";
    json_text::appendString(out, formatUtc(row.integer(11)));
    out += ",\"updatedAt\":";
    json_text::appendString(out, formatUtc(row.integer(12)));
    out += ",\"version\":";
    json_text::appendInteger(out, row.integer(13));
    out += '}';
}

} // namespace kelmora::server::http
