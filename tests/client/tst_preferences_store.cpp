/*
 * Tests the keychain-backed preference store with a real keyring and without one, and the
 * in-memory store by itself. Both keychain tests run in two halves of one function: the outer
 * process prepares an isolated environment and starts this executable again for that function
 * alone, and the child, recognised by an environment variable, makes the store calls and
 * assertions. The child's exit code carries the verdict back, so the outer half expects 0. The
 * in-memory test needs no child.
 */
#include "coro_test.h"
#include "log_capture.h"

#include "platform/keychain_preferences_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace kelmora;
using namespace kelmora::test;

namespace {

// inChild looks at whether the variable is set, not at its value. Without it in the child's
// environment, the child would take the outer branch and start yet another child.
const char *const childVariable = "KELMORA_KEYCHAIN_TEST_CHILD";
const QString service = QStringLiteral("Kelmora POS test");

bool inChild()
{
    return qEnvironmentVariableIsSet(childVariable);
}

// The environment of a child run: its own HOME and runtime directory, no
// session bus and no display inherited from the caller.
QProcessEnvironment childEnvironment(const QString &dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.insert("HOME", dir);
    env.insert("XDG_RUNTIME_DIR", dir);
    // The keyring's files land under the temporary directory and disappear with it.
    env.insert("XDG_DATA_HOME", dir + "/data");
    env.insert(childVariable, "1");
    return env;
}

// Runs this test executable again, for one test function, in `env`,
// optionally wrapped in another program; returns its exit code and prints
// its output when it fails.
int runChild(const QString &function, const QProcessEnvironment &env, const QString &wrapper = {},
             const QStringList &wrapperArgs = {})
{
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = wrapperArgs;
    if (wrapper.isEmpty()) {
        child.start(QCoreApplication::applicationFilePath(), {function});
    } else {
        // The executable and the function name go last, after the wrapper's own arguments;
        // keychainRoundTrip's shell script receives them as $0 and $1.
        args << QCoreApplication::applicationFilePath() << function;
        child.start(wrapper, args);
    }
    // After two minutes the child is killed and waited for, so no running process is left when
    // QProcess is destroyed. The -1 cannot match the 0 the callers expect.
    if (!child.waitForFinished(120000)) {
        child.kill();
        child.waitForFinished();
        qWarning("child run did not finish");
        return -1;
    }
    // A crashed child has no meaningful exit code, so it is reported as -1 as well.
    const int code = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
    if (code != 0)
        qWarning().noquote() << child.readAll();
    return code;
}

} // namespace

class TestPreferencesStore : public QObject
{
    Q_OBJECT

private slots:
    // The real credential store: a throw-away, unlocked gnome-keyring on a
    // private session bus.
    void keychainRoundTrip()
    {
        if (!inChild()) {
            if (QStandardPaths::findExecutable("dbus-run-session").isEmpty()
                || QStandardPaths::findExecutable("gnome-keyring-daemon").isEmpty())
                QSKIP("dbus-run-session or gnome-keyring-daemon is not installed");
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            QProcessEnvironment env = childEnvironment(dir.path());
            env.insert("KELMORA_KEYRING_PASSWORD", "throw-away-" + QString::number(QCoreApplication::applicationPid()));
            // The daemon reads the unlock password from standard input. If it fails, exit code 3
            // makes the outer comparison fail; otherwise exec replaces the shell with the test,
            // whose exit code becomes the result.
            const QString script = QStringLiteral(
                "printf %s \"$KELMORA_KEYRING_PASSWORD\" | gnome-keyring-daemon --unlock --components=secrets "
                ">/dev/null || exit 3; exec \"$0\" \"$1\"");
            QCOMPARE(runChild("keychainRoundTrip", env, "dbus-run-session", {"--", "sh", "-c", script}), 0);
            return;
        }

        LogCapture log;
        auto store = std::make_shared<KeychainPreferencesStore>(service, QStringList{"userData"});
        const auto nothing = await(store->read("userData"));
        QVERIFY2(!nothing.failed(), qPrintable(nothing.errorText()));
        // Two levels of optional: the outer one says the read produced a result, the inner one is
        // empty because no entry exists yet.
        QVERIFY(nothing.value && !nothing.value->has_value());
        const auto written = await(store->write("userData", R"({"token":"t"})"));
        QVERIFY2(!written.failed(), qPrintable(written.errorText()));
        // Rules out the memory fallback, with which the write above would have succeeded too.
        QVERIFY(!store->isInMemory());
        QCOMPARE(await(store->contains("userData")).value, std::optional<bool>(true));

        // Another store (as after a restart) finds it in the keyring.
        auto again = std::make_shared<KeychainPreferencesStore>(service, QStringList{"userData"});
        QCOMPARE(*await(again->read("userData")).value, std::optional<QString>(R"({"token":"t"})"));
        QVERIFY(!await(again->write("userData", "second")).failed());
        // The first store wrote the JSON text but must now see "second", so its reads follow the
        // keyring and not its own last write.
        QCOMPARE(*await(store->read("userData")).value, std::optional<QString>("second"));

        QVERIFY(!await(store->clear()).failed());
        QCOMPARE(await(again->contains("userData")).value, std::optional<bool>(false));
        QVERIFY(!await(store->clear()).failed()); // nothing left to remove is fine
        QVERIFY(log.lines().isEmpty());
    }

    // No session bus, no keyring: the values live in memory for the run and
    // one line says so.
    void keychainUnavailableKeepsTheSessionInMemory()
    {
        if (!inChild()) {
            QTemporaryDir dir;
            QVERIFY(dir.isValid());
            QCOMPARE(runChild("keychainUnavailableKeepsTheSessionInMemory", childEnvironment(dir.path())), 0);
            // Nothing was written to a file instead.
            QDir home(dir.path());
            // Directories may appear in the home; a regular file directly in it, hidden or not,
            // fails the test.
            const QStringList left = home.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
            for (const QString &entry : left)
                QVERIFY2(!QFileInfo(home.filePath(entry)).isFile(), qPrintable(entry));
            return;
        }

        LogCapture log;
        auto store = std::make_shared<KeychainPreferencesStore>(service, QStringList{"userData"});
        const auto nothing = await(store->read("userData"));
        QVERIFY2(!nothing.failed(), qPrintable(nothing.errorText()));
        QVERIFY(nothing.value && !nothing.value->has_value());
        QVERIFY(store->isInMemory());
        QVERIFY(!await(store->write("userData", "kept")).failed());
        QCOMPARE(*await(store->read("userData")).value, std::optional<QString>("kept"));
        QVERIFY(!await(store->clear()).failed());
        QCOMPARE(await(store->contains("userData")).value, std::optional<bool>(false));
        // Five operations ran without a keyring, yet the line is logged once and not per call.
        QCOMPARE(log.lines(), QStringList({KeychainPreferencesStore::unavailableLine}));
    }

    void memoryStore()
    {
        MemoryPreferencesStore store;
        QVERIFY(!await(store.write("a", "1")).failed());
        QVERIFY(!await(store.write("b", "2")).failed());
        QCOMPARE(*await(store.read("a")).value, std::optional<QString>("1"));
        QVERIFY(!await(store.clear()).failed());
        QVERIFY(store.isEmpty());
        // From here on a write ends with an error that the caller must look at.
        store.setFailWrites(true);
        QVERIFY(await(store.write("a", "1")).errorText().startsWith("Exception: "));
    }
};

QTEST_MAIN(TestPreferencesStore)
#include "tst_preferences_store.moc"
