#pragma once

#include "core/json.h"

#include <QString>

#include <optional>

namespace kelmora {

// One customer of the shop as the back end stores it. An immutable value.
class Customer
{
public:
    Customer(std::optional<QString> id, QString organizationId, QString name,
             std::optional<QString> email = std::nullopt, std::optional<QString> phone = std::nullopt,
             std::optional<QString> address = std::nullopt);

    // Reads a customer object: the id from `_id`, else `id`; a null or absent
    // organizationId reads as empty text; createdAt/updatedAt are checked and
    // dropped. Throws TypeError or FormatError.
    static Customer fromJson(const Json &json);
    // Exactly organizationId, name, email, phone, address (nulls kept). The id
    // travels in the request path, never in the body.
    Json toJson() const;

    const std::optional<QString> &id() const { return m_id; }
    const QString &organizationId() const { return m_organizationId; }
    const QString &name() const { return m_name; }
    const std::optional<QString> &email() const { return m_email; }
    const std::optional<QString> &phone() const { return m_phone; }
    const std::optional<QString> &address() const { return m_address; }

    friend bool operator==(const Customer &, const Customer &) = default;

private:
    std::optional<QString> m_id;
    QString m_organizationId;
    QString m_name;
    std::optional<QString> m_email;
    std::optional<QString> m_phone;
    std::optional<QString> m_address;
};

} // namespace kelmora
