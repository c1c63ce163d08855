/*
 * Keeps text values in an ordered map. A switch makes writes and clears throw, and nothing here
 * suspends, so each task is already finished when the caller gets it.
 */
#include "platform/preferences_store.h"

#include "core/errors.h"

namespace kelmora {

PreferencesStore::~PreferencesStore() = default;

QCoro::Task<std::optional<QString>> MemoryPreferencesStore::read(QString key)
{
    co_return value(key);
}

QCoro::Task<void> MemoryPreferencesStore::write(QString key, QString value)
{
    // Thrown before the map is touched, so a failed write leaves the old value readable. The
    // caller sees the exception on awaiting the task.
    if (m_failWrites)
        throw AppException(QStringLiteral("Could not write to the preferences store."));
    m_values[key] = value;
    co_return;
}

QCoro::Task<bool> MemoryPreferencesStore::contains(QString key)
{
    co_return m_values.count(key) > 0;
}

QCoro::Task<void> MemoryPreferencesStore::clear()
{
    if (m_failWrites)
        throw AppException(QStringLiteral("Could not clear the preferences store."));
    m_values.clear();
    co_return;
}

std::optional<QString> MemoryPreferencesStore::value(const QString &key) const
{
    const auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    return it->second;
}

} // namespace kelmora
