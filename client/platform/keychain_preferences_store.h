#pragma once

#include "platform/preferences_store.h"

#include <QStringList>

#include <memory>

namespace kelmora {

// The platform's credential store through QtKeychain (Secret Service on
// Linux, Keychain on Apple systems, Credential Manager on Windows), never
// with QtKeychain's plaintext fallback.
//
// A credential store cannot list its entries, so the store is given the keys
// the app uses; clear() removes those.
//
// When the first operation finds no credential store at all (a headless
// machine without a keyring or session bus), the store says once on the
// console that the session will not be remembered and keeps its values in
// memory for the rest of the run. Nothing is ever written to a plain file.
class KeychainPreferencesStore : public PreferencesStore
{
public:
    static constexpr const char *unavailableLine =
        "No secure credential store is available: the session will not be remembered "
        "after the app closes.";

    KeychainPreferencesStore(QString service, QStringList knownKeys);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<void> write(QString key, QString value) override;
    QCoro::Task<bool> contains(QString key) override;
    QCoro::Task<void> clear() override;

    // True once the store has fallen back to memory.
    bool isInMemory() const { return m_availability == Availability::Unavailable; }

private:
    enum class Availability { Unknown, Available, Unavailable };
    struct Outcome;

    QCoro::Task<Outcome> runRead(QString key);
    QCoro::Task<Outcome> runWrite(QString key, QString value);
    QCoro::Task<Outcome> runDelete(QString key);
    // Decides, from a job's outcome, whether to go on with the keychain, fall
    // back to memory (true), or fail.
    bool fallsBackToMemory(const Outcome &outcome);

    QString m_service;
    QStringList m_knownKeys;
    Availability m_availability = Availability::Unknown;
    MemoryPreferencesStore m_memory;
};

} // namespace kelmora
