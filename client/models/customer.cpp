/*
 * Maps a customer between JSON and an immutable value. The readers throw before the constructor is
 * reached, so a bad field never leaves a half-filled customer. The two directions are not mirror
 * images: the id is read but not written.
 */
#include "models/customer.h"

namespace kelmora {

Customer::Customer(std::optional<QString> id, QString organizationId, QString name,
                   std::optional<QString> email, std::optional<QString> phone,
                   std::optional<QString> address)
    : m_id(std::move(id)), m_organizationId(std::move(organizationId)), m_name(std::move(name)),
      m_email(std::move(email)), m_phone(std::move(phone)), m_address(std::move(address))
{
}

Customer Customer::fromJson(const Json &json)
{
    json::requireObject(json, "customer");
    std::optional<QString> id = json::optionalString(json, "_id");
    // A null `_id` falls back too: {_id: null, id: "c1"} gives c1. An `_id` that is neither text
    // nor null throws instead.
    if (!id)
        id = json::optionalString(json, "id");
    QString organizationId = json::optionalString(json, "organizationId").value_or(QString());
    QString name = json::requireString(json, "name");
    std::optional<QString> email = json::optionalString(json, "email");
    std::optional<QString> phone = json::optionalString(json, "phone");
    std::optional<QString> address = json::optionalString(json, "address");
    // The record keeps no timestamps, but malformed ones still make the object invalid.
    (void)json::optionalDateTime(json, "createdAt");
    (void)json::optionalDateTime(json, "updatedAt");
    return Customer(std::move(id), std::move(organizationId), std::move(name), std::move(email),
                    std::move(phone), std::move(address));
}

Json Customer::toJson() const
{
    Json out = Json::object();
    // Json keeps insertion order, so the order of these lines is the order of the keys in the
    // body.
    out["organizationId"] = json::fromQString(m_organizationId);
    out["name"] = json::fromQString(m_name);
    out["email"] = json::fromOptional(m_email);
    out["phone"] = json::fromOptional(m_phone);
    out["address"] = json::fromOptional(m_address);
    return out;
}

} // namespace kelmora
