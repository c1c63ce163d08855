/*
 * Converts a product between JSON, an immutable value and the texts shown on screen. fromJson()
 * gathers the checked fields in the optional-fields struct and hands them to the same constructor
 * that copyWith() uses. Attributes and images sit behind shared pointers to const JSON, so copying
 * a product does not copy those trees. Image entries are not checked on reading: a bad one
 * surfaces in primaryImageUrl(), and primaryImageUrlText() turns that error into empty text.
 */
#include "models/product.h"

#include "core/console_log.h"
#include "core/errors.h"
#include "core/money.h"

namespace kelmora {

namespace {

bool sameJson(const Product::SharedJson &a, const Product::SharedJson &b)
{
    // Settles two nulls, and two products sharing one tree, without walking it. Past this point a
    // single null means different. Json keeps key order, so equal keys in another order compare as
    // different.
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return *a == *b;
}

} // namespace

Product::Product(QString name, double price, qint64 stock, Optional optional)
    : m_id(std::move(optional.id)), m_name(std::move(name)), m_price(price), m_stock(stock),
      m_sku(std::move(optional.sku)), m_category(std::move(optional.category)),
      m_description(std::move(optional.description)), m_attributes(std::move(optional.attributes)),
      m_expiryDate(std::move(optional.expiryDate)), m_createdAt(std::move(optional.createdAt)),
      m_updatedAt(std::move(optional.updatedAt)), m_images(std::move(optional.images)),
      m_version(optional.version)
{
}

Product Product::fromJson(const Json &json)
{
    json::requireObject(json, "product");
    Optional optional;
    optional.id = json::optionalString(json, "_id");
    QString name = json::requireString(json, "name");
    const double price = json::requireDouble(json, "price");
    const qint64 stock = json::requireInteger(json, "stock");
    optional.sku = json::optionalString(json, "sku");
    optional.category = json::optionalString(json, "category");
    optional.description = json::optionalString(json, "description");

    // Only an object gives attributes; anything else is quietly no attributes.
    const Json &attributes = json::valueOf(json, "attributes");
    // The subtree is copied into its own allocation, so the product does not depend on the parsed
    // document staying alive.
    if (attributes.is_object())
        optional.attributes = std::make_shared<const Json>(attributes);

    optional.expiryDate = json::optionalDateTime(json, "expiryDate");
    optional.createdAt = json::optionalDateTime(json, "createdAt");
    optional.updatedAt = json::optionalDateTime(json, "updatedAt");
    optional.version = json::optionalInteger(json, "version");

    // Checked, not kept.
    json::requireString(json, "organizationId");
    json::optionalString(json, "categoryName");

    const Json &images = json::valueOf(json, "images");
    // An empty array is kept as an array, so it compares as different from a null or absent list,
    // which leaves the pointer null.
    if (images.is_array())
        optional.images = std::make_shared<const Json>(images);
    else if (!images.is_null())
        throw TypeError(QStringLiteral("type '%1' is not a subtype of type 'List<dynamic>?' of 'images'")
                            .arg(json::typeName(images)));

    return Product(std::move(name), price, stock, std::move(optional));
}

Json Product::toJson() const
{
    // The result cannot be read back by fromJson() as it stands, because organizationId is
    // required there and is not written here.
    Json out = Json::object();
    if (m_id)
        out["_id"] = json::fromQString(*m_id);
    out["name"] = json::fromQString(m_name);
    out["price"] = Json(m_price); // a floating number: 10 is written as 10.0
    out["stock"] = Json(static_cast<std::int64_t>(m_stock));
    out["sku"] = json::fromOptional(m_sku);
    out["category"] = json::fromOptional(m_category);
    out["description"] = json::fromOptional(m_description);
    out["attributes"] = m_attributes ? *m_attributes : Json();
    out["expiryDate"] = m_expiryDate ? json::fromQString(m_expiryDate->toIsoString()) : Json();
    return out;
}

Product Product::copyWith(qint64 stock) const
{
    // A field left out of this list would silently become absent in the copy, so a new optional
    // field must be added here too. The initializers have to follow the declaration order in
    // ProductOptionalFields.
    return Product(m_name, m_price, stock,
                   {.id = m_id,
                    .sku = m_sku,
                    .category = m_category,
                    .description = m_description,
                    .attributes = m_attributes,
                    .expiryDate = m_expiryDate,
                    .createdAt = m_createdAt,
                    .updatedAt = m_updatedAt,
                    .images = nullptr,
                    .version = m_version});
}

std::optional<QString> Product::primaryImageUrl() const
{
    if (!m_images || !m_images->is_array() || m_images->empty())
        return std::nullopt;

    const Json *primary = nullptr;
    for (const Json &image : *m_images) {
        // Entries are checked only up to the first primary one: a number after it goes unnoticed,
        // while the same number before it throws.
        json::requireObject(image, "image");
        const Json &flag = json::valueOf(image, "isPrimary");
        // Only the JSON value true counts; 1 or "true" is passed over. The type test comes first
        // because get<bool>() throws on any other type.
        if (flag.is_boolean() && flag.get<bool>()) {
            primary = &image;
            break;
        }
    }
    if (!primary) {
        console::print(QStringLiteral("at the image::null"));
        return std::nullopt;
    }
    // Logged before the type check below, so a url of the wrong type still appears in the log
    // ahead of the TypeError. An absent url is logged as null and gives nullopt.
    console::print(QStringLiteral("at the image::") + json::displayText(json::valueOf(*primary, "url")));
    return json::optionalString(*primary, "url");
}

QString Product::priceText() const
{
    // Rounded to the cent for display only: a price of 1.005 shows as $1.01 while m_price keeps
    // its value.
    return money::dollars(m_price);
}

QString Product::attributesText() const
{
    return m_attributes ? json::dump(*m_attributes) : QString();
}

QString Product::expiryDateText() const
{
    return m_expiryDate ? m_expiryDate->format(QStringLiteral("yyyy-MM-dd")) : QString();
}

bool Product::isExpired() const
{
    // Worked out from the clock at each call; a product without an expiry date does not expire.
    return m_expiryDate && m_expiryDate->isBefore(DateTime::nowLocal());
}

QString Product::primaryImageUrlText() const
{
    try {
        // Empty text can mean no images, no primary image, no url or a malformed list; the log
        // line below marks the last case.
        return primaryImageUrl().value_or(QString());
    } catch (const Error &e) {
        console::print(QStringLiteral("Product image list unreadable: ") + e.toString());
        return QString();
    }
}

bool operator==(const Product &a, const Product &b)
{
    // Prices compare as exact doubles, so 2.5 and 2.501 differ although both show as $2.50. The
    // version counts as well, so two reads with the same content but another version are unequal.
    return a.m_id == b.m_id && a.m_name == b.m_name && a.m_price == b.m_price
           && a.m_stock == b.m_stock && a.m_sku == b.m_sku && a.m_category == b.m_category
           && a.m_description == b.m_description && sameJson(a.m_attributes, b.m_attributes)
           && a.m_expiryDate == b.m_expiryDate && a.m_createdAt == b.m_createdAt
           && a.m_updatedAt == b.m_updatedAt && sameJson(a.m_images, b.m_images) && a.m_version == b.m_version;
}

} // namespace kelmora
