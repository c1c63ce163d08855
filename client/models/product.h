#pragma once

#include "core/date_time.h"
#include "core/json.h"

#include <QMetaType>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace kelmora {

// Every field of a Product but the three required ones, by name:
// Product("Tea", 2.5, 10, {.id = "p1", .sku = "T-1"}).
struct ProductOptionalFields
{
    std::optional<QString> id{};
    std::optional<QString> sku{};
    std::optional<QString> category{};
    std::optional<QString> description{};
    std::shared_ptr<const Json> attributes{}; // a JSON object, or null
    std::optional<DateTime> expiryDate{};
    std::optional<DateTime> createdAt{};
    std::optional<DateTime> updatedAt{};
    std::shared_ptr<const Json> images{}; // a JSON array, or null
    // The back end's count of writes of this product (its ETag); none when
    // the back end sends none.
    std::optional<qint64> version{};
};

// One item of the shop's catalogue as the back end stores it. An immutable
// value: built once (from JSON, by the editor, or by copyWith) and never
// changed. `attributes` and `images` are shared, read-only JSON values.
//
// QML sees it as the value type `product` with read-only properties; absent
// texts read as empty there (hasId, hasExpiryDate tell absence apart).
class Product
{
    Q_GADGET
    QML_VALUE_TYPE(product)
    Q_PROPERTY(QString id READ idText CONSTANT)
    Q_PROPERTY(bool hasId READ hasId CONSTANT)
    Q_PROPERTY(QString name READ name CONSTANT)
    Q_PROPERTY(double price READ price CONSTANT)
    Q_PROPERTY(QString priceText READ priceText CONSTANT)
    Q_PROPERTY(qint64 stock READ stock CONSTANT)
    Q_PROPERTY(QString sku READ skuText CONSTANT)
    Q_PROPERTY(QString category READ categoryText CONSTANT)
    Q_PROPERTY(QString description READ descriptionText CONSTANT)
    Q_PROPERTY(QString attributesText READ attributesText CONSTANT)
    Q_PROPERTY(bool hasExpiryDate READ hasExpiryDate CONSTANT)
    Q_PROPERTY(QString expiryDateText READ expiryDateText CONSTANT)
    Q_PROPERTY(bool isExpired READ isExpired CONSTANT)
    Q_PROPERTY(QString primaryImageUrl READ primaryImageUrlText CONSTANT)

public:
    using SharedJson = std::shared_ptr<const Json>;

    using Optional = ProductOptionalFields;

    Product(QString name, double price, qint64 stock, Optional optional = {});
    // An empty product (no name, price 0, stock 0), for value containers.
    Product() = default;

    // Reads a product object in the documented key order; a failed check
    // throws at once: TypeError for a wrong or missing value, FormatError for
    // date-time text that does not parse. organizationId (required) and
    // categoryName are checked but not kept.
    static Product fromJson(const Json &json);
    // _id (only with an id), name, price (always a floating number), stock,
    // sku, category, description, attributes, expiryDate; absent ones as null.
    Json toJson() const;
    // Same product with another stock. The image list is not carried over.
    Product copyWith(qint64 stock) const;

    // URL of the first image whose isPrimary is true; logs "at the image::"
    // with it (or "null") on every read of a non-empty image list. Throws
    // TypeError for an image entry that is not an object or a url that is
    // neither text nor null.
    std::optional<QString> primaryImageUrl() const;

    const std::optional<QString> &id() const { return m_id; }
    const QString &name() const { return m_name; }
    double price() const { return m_price; }
    qint64 stock() const { return m_stock; }
    const std::optional<QString> &sku() const { return m_sku; }
    const std::optional<QString> &category() const { return m_category; }
    const std::optional<QString> &description() const { return m_description; }
    const SharedJson &attributes() const { return m_attributes; }
    const std::optional<DateTime> &expiryDate() const { return m_expiryDate; }
    const std::optional<DateTime> &createdAt() const { return m_createdAt; }
    const std::optional<DateTime> &updatedAt() const { return m_updatedAt; }
    const SharedJson &images() const { return m_images; }
    const std::optional<qint64> &version() const { return m_version; }

    // Display forms (QML properties and list roles).
    bool hasId() const { return m_id.has_value(); }
    QString idText() const { return m_id.value_or(QString()); }
    QString priceText() const;
    QString skuText() const { return m_sku.value_or(QString()); }
    QString categoryText() const { return m_category.value_or(QString()); }
    QString descriptionText() const { return m_description.value_or(QString()); }
    // Compact JSON of the attributes, empty when there are none.
    QString attributesText() const;
    bool hasExpiryDate() const { return m_expiryDate.has_value(); }
    // "yyyy-MM-dd" as held, empty when there is no expiry date.
    QString expiryDateText() const;
    // The expiry moment lies before now.
    bool isExpired() const;
    // primaryImageUrl() as text: empty when absent or when the image list is
    // malformed (that failure is logged, never thrown into QML).
    QString primaryImageUrlText() const;

    // Field by field; attributes and images compare by content.
    friend bool operator==(const Product &a, const Product &b);

private:
    std::optional<QString> m_id;
    QString m_name;
    double m_price = 0.0;
    qint64 m_stock = 0;
    std::optional<QString> m_sku;
    std::optional<QString> m_category;
    std::optional<QString> m_description;
    SharedJson m_attributes;
    std::optional<DateTime> m_expiryDate;
    std::optional<DateTime> m_createdAt;
    std::optional<DateTime> m_updatedAt;
    SharedJson m_images;
    std::optional<qint64> m_version;
};

} // namespace kelmora
