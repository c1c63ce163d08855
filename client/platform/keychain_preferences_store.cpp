/*
 * Keeps text values in the system's credential store and moves to an in-memory store when there is
 * none. Each operation runs a keychain job, packs its result into an Outcome and lets
 * fallsBackToMemory decide between the two stores. That verdict is shared through m_availability:
 * once it is Unavailable, later calls skip the keychain and go straight to m_memory. Errors from a
 * store that does exist are thrown to the caller, not hidden by the fallback.
 */
#include "platform/keychain_preferences_store.h"

#include "core/console_log.h"
#include "core/errors.h"

#include <QCoro/QCoroSignal>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace kelmora {

struct KeychainPreferencesStore::Outcome
{
    QKeychain::Error error = QKeychain::NoError;
    QString errorText;
    QString text;
};

namespace {

// Runs one keychain job to its end. The job starts from the event loop, so
// its finished signal cannot fire before the coroutine waits for it.
QCoro::Task<void> runJob(QKeychain::Job &job)
{
    // The job is a local of the calling coroutine, so it must not delete itself.
    job.setAutoDelete(false);
    // With no secure store the job then reports an error instead of keeping the value in plain
    // text.
    job.setInsecureFallback(false);
    QTimer::singleShot(0, &job, [&job] { job.start(); });
    co_await qCoro(&job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const char *what, const QString &detail)
{
    throw AppException(QStringLiteral("Could not %1 the credential store: %2")
                           .arg(QLatin1String(what), detail));
}

} // namespace

KeychainPreferencesStore::KeychainPreferencesStore(QString service, QStringList knownKeys)
    : m_service(std::move(service)), m_knownKeys(std::move(knownKeys))
{
}

// `key` is taken by value because the coroutine may still be suspended after the caller's string
// is gone. The results are copied into the Outcome before the job ends with this frame.
QCoro::Task<KeychainPreferencesStore::Outcome> KeychainPreferencesStore::runRead(QString key)
{
    QKeychain::ReadPasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    co_return Outcome{job.error(), job.errorString(), job.textData()};
}

QCoro::Task<KeychainPreferencesStore::Outcome> KeychainPreferencesStore::runWrite(QString key,
                                                                                  QString value)
{
    QKeychain::WritePasswordJob job(m_service);
    job.setKey(key);
    job.setTextData(value);
    co_await runJob(job);
    co_return Outcome{job.error(), job.errorString(), {}};
}

QCoro::Task<KeychainPreferencesStore::Outcome> KeychainPreferencesStore::runDelete(QString key)
{
    QKeychain::DeletePasswordJob job(m_service);
    job.setKey(key);
    co_await runJob(job);
    co_return Outcome{job.error(), job.errorString(), {}};
}

// Records what an outcome says about the store and returns true when the caller should use memory.
// OtherError is ambiguous: while availability is Unknown it counts as having no store, but once a
// job has succeeded it is a real failure. Other errors, such as denied access, leave the state
// unchanged and return false, so that the caller throws.
bool KeychainPreferencesStore::fallsBackToMemory(const Outcome &outcome)
{
    // Another operation may have set this while the caller waited for its job; returning here also
    // keeps the line below from being printed again.
    if (m_availability == Availability::Unavailable)
        return true;
    const bool noStore = outcome.error == QKeychain::NoBackendAvailable
                         || outcome.error == QKeychain::NotImplemented
                         || (outcome.error == QKeychain::OtherError
                             && m_availability == Availability::Unknown);
    if (noStore) {
        m_availability = Availability::Unavailable;
        console::print(QString::fromLatin1(unavailableLine));
        return true;
    }
    // EntryNotFound counts too: a store had to be there to look the key up.
    if (outcome.error == QKeychain::NoError || outcome.error == QKeychain::EntryNotFound)
        m_availability = Availability::Available;
    return false;
}

QCoro::Task<std::optional<QString>> KeychainPreferencesStore::read(QString key)
{
    if (m_availability != Availability::Unavailable) {
        const Outcome outcome = co_await runRead(key);
        if (!fallsBackToMemory(outcome)) {
            // A missing entry is nullopt, while a stored empty text comes back as a value.
            if (outcome.error == QKeychain::EntryNotFound)
                co_return std::nullopt;
            if (outcome.error != QKeychain::NoError)
                fail("read from", outcome.errorText);
            co_return outcome.text;
        }
    }
    co_return co_await m_memory.read(key);
}

QCoro::Task<void> KeychainPreferencesStore::write(QString key, QString value)
{
    if (m_availability != Availability::Unavailable) {
        const Outcome outcome = co_await runWrite(key, value);
        if (!fallsBackToMemory(outcome)) {
            if (outcome.error != QKeychain::NoError)
                fail("write to", outcome.errorText);
            co_return;
        }
    }
    co_await m_memory.write(key, value);
}

QCoro::Task<bool> KeychainPreferencesStore::contains(QString key)
{
    // Reads the whole value, so it can throw and fall back just as read does.
    const std::optional<QString> value = co_await read(key);
    co_return value.has_value();
}

QCoro::Task<void> KeychainPreferencesStore::clear()
{
    if (m_availability != Availability::Unavailable) {
        bool toMemory = false;
        // Entries are deleted by name, so one whose key is not in m_knownKeys stays in the store.
        for (const QString &key : std::as_const(m_knownKeys)) {
            const Outcome outcome = co_await runDelete(key);
            if (fallsBackToMemory(outcome)) {
                toMemory = true;
                break;
            }
            // A key that was never stored is already cleared. A real failure throws at once,
            // before the remaining keys are tried.
            if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound)
                fail("clear", outcome.errorText);
        }
        if (!toMemory)
            co_return;
    }
    co_await m_memory.clear();
}

} // namespace kelmora
