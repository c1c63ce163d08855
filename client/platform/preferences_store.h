#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <map>
#include <optional>

namespace kelmora {

// Text values under text keys, kept across restarts, private to the app.
// Operations are asynchronous where the backend is; a failure throws
// AppException.
//
// Lifetime: an operation may suspend, so a caller holds the store through a
// std::shared_ptr copy for as long as the operation runs.
class PreferencesStore
{
public:
    virtual ~PreferencesStore();

    // The text under `key`, or nullopt when there is none.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
    virtual QCoro::Task<bool> contains(QString key) = 0;
    // Removes every key.
    virtual QCoro::Task<void> clear() = 0;
};

// Keeps the values in memory for the life of the object: tests, and the
// stand-in when the platform has no credential store.
class MemoryPreferencesStore : public PreferencesStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<bool> contains(QString key) override;
    QCoro::Task<void> clear() override;

    // Synchronous access for set-up code and tests.
    std::optional<QString> value(const QString &key) const;
    void setValue(const QString &key, const QString &value) { m_values[key] = value; }
    bool isEmpty() const { return m_values.empty(); }
    // Makes every following write (or clear) fail, as a full or locked store would.
    void setFailWrites(bool fail) { m_failWrites = fail; }

private:
    std::map<QString, QString> m_values;
    bool m_failWrites = false;
};

} // namespace kelmora
