// Group commit on SQLite: writes that wait while a group is written go into
// one transaction together, each in a savepoint of its own.
#include "storage/database.h"
#include "storage/write_groups.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <set>
#include <thread>

using namespace kelmora::server;

namespace {

// How one write ended, as its own thread saw it: Kept and Refused are the true and false that
// run() returned, Threw is the write's own exception coming back, and CommitFailed is any other
// database or runtime error.
enum class Outcome { Kept, Refused, Threw, CommitFailed };

// How many of the writes handed in were told their outcome, and how many
// of those were kept.
struct Tally {
    std::atomic<int> kept{0};
    std::atomic<int> told{0};
};

// Hands in writes 0 .. count-1, each running `sql` with $1 bound to its
// number, without waiting for any of them.
void handIn(db::WriteGroups &groups, int count, const std::string &sql, Tally &tally)
{
    for (int i = 0; i < count; ++i)
        groups.submit(
            [i, sql](db::Connection &db) {
                db.execute(sql, {std::int64_t(i)});
                return true;
            },
            [&tally](bool written, const std::exception_ptr &failure) {
                if (written && !failure)
                    ++tally.kept;
                ++tally.told;
            });
}

} // namespace

Q_DECLARE_METATYPE(std::set<int>)

class WriteGroupsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachWriteHasItsOwnOutcome_data();
    void eachWriteHasItsOwnOutcome();
    void failedCommitFailsTheWholeGroup();
    void handingInNeverWaits();
    void theLogStaysBounded();

private:
    // Runs writes 0 .. count-1 as one group (a first write holds the group
    // before it until all of them wait) and answers each one's outcome.
    std::vector<Outcome> runAsOneGroup(int count, const std::function<bool(db::Connection &, int)> &write);
    std::set<int> stored();

    // One directory serves all the tests, so the database file outlives each of them and init()
    // has to drop the old tables.
    QTemporaryDir m_dir;
    std::unique_ptr<db::Database> m_database;
    std::unique_ptr<db::ConnectionPool> m_pool;
    // Addresses of the connections on which the writes were run. A single entry at the end shows
    // that the group shared one connection.
    std::set<const db::Connection *> m_writers;
    // Guards m_writers, because the writes are handed to run() from several threads.
    std::mutex m_writersMutex;
};

void WriteGroupsTest::init()
{
    m_database = db::openDatabase("sqlite:" + m_dir.filePath("groups.db").toStdString());
    m_pool = std::make_unique<db::ConnectionPool>(*m_database, 16);
    auto db = m_pool->acquire();
    // child goes before parent because it refers to it. The deferred foreign key lets an orphan
    // row be inserted without an error at that point, which failedCommitFailsTheWholeGroup()
    // relies on.
    db->executeScript("DROP TABLE IF EXISTS child; DROP TABLE IF EXISTS parent; DROP TABLE IF EXISTS written;"
                      "CREATE TABLE written (v INTEGER PRIMARY KEY);"
                      "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                      "CREATE TABLE child (id INTEGER PRIMARY KEY, parent_id INTEGER "
                      "REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED);");
    m_writers.clear();
}

void WriteGroupsTest::cleanup()
{
    // The pool was built on the database, so it is released first.
    m_pool.reset();
    m_database.reset();
}

std::vector<Outcome> WriteGroupsTest::runAsOneGroup(int count, const std::function<bool(db::Connection &, int)> &write)
{
    auto *groups = m_database->writeGroups();
    Q_ASSERT(groups);
    std::vector<Outcome> outcomes(static_cast<std::size_t>(count));
    std::atomic<bool> holding{false};
    std::thread holder([&] {
        groups->run([&](db::Connection &) {
            holding = true;
            while (groups->waiting() < static_cast<std::size_t>(count))
                std::this_thread::yield();
            return true;
        });
    });
    while (!holding)
        std::this_thread::yield();
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) {
        threads.emplace_back([&, i] {
            auto &outcome = outcomes[static_cast<std::size_t>(i)];
            try {
                const bool kept = groups->run([&](db::Connection &writer) {
                    {
                        std::lock_guard lock(m_writersMutex);
                        m_writers.insert(&writer);
                    }
                    return write(writer, i);
                });
                outcome = kept ? Outcome::Kept : Outcome::Refused;
            } catch (const db::Error &) {
                outcome = Outcome::CommitFailed;
            } catch (const std::runtime_error &error) {
                outcome = error.what() == "write " + std::to_string(i) ? Outcome::Threw : Outcome::CommitFailed;
            }
        });
    }
    holder.join();
    for (auto &thread : threads)
        thread.join();
    return outcomes;
}

std::set<int> WriteGroupsTest::stored()
{
    std::set<int> values;
    auto db = m_pool->acquire();
    for (const auto &row : db->query("SELECT v FROM written"))
        values.insert(static_cast<int>(row.integer(0)));
    return values;
}

// Each set holds indexes of writes from 0 to count - 1; an index in neither set is expected to be
// kept. The rows move the failures to the start, middle and end of the group, where undoing one
// write could harm its neighbours.
void WriteGroupsTest::eachWriteHasItsOwnOutcome_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<std::set<int>>("refused"); // return false after writing
    QTest::addColumn<std::set<int>>("throwing"); // throw after writing
    QTest::newRow("all kept") << 8 << std::set<int>{} << std::set<int>{};
    QTest::newRow("first throws") << 8 << std::set<int>{} << std::set<int>{0};
    QTest::newRow("middle refused") << 8 << std::set<int>{4} << std::set<int>{};
    QTest::newRow("last throws") << 8 << std::set<int>{} << std::set<int>{7};
    QTest::newRow("every other fails") << 8 << std::set<int>{1, 5} << std::set<int>{3, 7};
    QTest::newRow("all fail") << 4 << std::set<int>{0, 2} << std::set<int>{1, 3};
    QTest::newRow("a whole group") << int(db::WriteGroups::kMaxGroup) << std::set<int>{10} << std::set<int>{63};
}

void WriteGroupsTest::eachWriteHasItsOwnOutcome()
{
    QFETCH(int, count);
    QFETCH(std::set<int>, refused);
    QFETCH(std::set<int>, throwing);
    const auto outcomes = runAsOneGroup(count, [&](db::Connection &db, int i) {
        // Two rows, so that a failing write must undo more than one change.
        db.execute("INSERT INTO written (v) VALUES ($1), ($2)", {std::int64_t(i), std::int64_t(1000 + i)});
        if (throwing.contains(i))
            throw std::runtime_error("write " + std::to_string(i));
        return !refused.contains(i);
    });
    std::set<int> expected;
    for (int i = 0; i < count; ++i) {
        const Outcome outcome = outcomes[static_cast<std::size_t>(i)];
        if (refused.contains(i))
            QCOMPARE(outcome, Outcome::Refused);
        else if (throwing.contains(i))
            QCOMPARE(outcome, Outcome::Threw);
        else {
            QCOMPARE(outcome, Outcome::Kept);
            expected.insert({i, 1000 + i});
        }
    }
    QCOMPARE(stored(), expected);
    QCOMPARE(m_writers.size(), std::size_t(1)); // all on one connection, in one transaction
}

void WriteGroupsTest::failedCommitFailsTheWholeGroup()
{
    // A child without its parent passes every savepoint and fails the
    // commit (the key is checked at the end of the transaction).
    const auto outcomes = runAsOneGroup(6, [](db::Connection &db, int i) {
        db.execute("INSERT INTO written (v) VALUES ($1)", {std::int64_t(i)});
        if (i == 2)
            db.execute("INSERT INTO child (id, parent_id) VALUES (1, 99)");
        if (i == 4)
            throw std::runtime_error("write 4");
        return true;
    });
    for (int i = 0; i < 6; ++i)
        QCOMPARE(outcomes[static_cast<std::size_t>(i)], i == 4 ? Outcome::Threw : Outcome::CommitFailed);
    QCOMPARE(stored(), std::set<int>{});
    // The next write has a transaction of its own again.
    QVERIFY(m_database->writeGroups()->run([](db::Connection &writer) {
        writer.execute("INSERT INTO written (v) VALUES (7)");
        return true;
    }));
    QCOMPARE(stored(), std::set<int>{7});
}

void WriteGroupsTest::handingInNeverWaits()
{
    // While a write holds the group before them, one thread hands in a
    // whole group: no call waits for its write, and no outcome is told
    // before its group has committed.
    auto *groups = m_database->writeGroups();
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    groups->submit(
        [&](db::Connection &) {
            holding = true;
            while (!release)
                std::this_thread::yield();
            return true;
        },
        [](bool, const std::exception_ptr &) {});
    while (!holding)
        std::this_thread::yield();
    constexpr int count = int(db::WriteGroups::kMaxGroup);
    Tally tally;
    handIn(*groups, count, "INSERT INTO written (v) VALUES ($1)", tally);
    QCOMPARE(groups->waiting(), std::size_t(count));
    QCOMPARE(tally.told.load(), 0);
    release = true;
    // Ending the database writes what was handed in first.
    m_pool.reset();
    m_database.reset();
    QCOMPARE(tally.told.load(), count);
    QCOMPARE(tally.kept.load(), count);
    m_database = db::openDatabase("sqlite:" + m_dir.filePath("groups.db").toStdString());
    m_pool = std::make_unique<db::ConnectionPool>(*m_database, 1);
    std::set<int> expected;
    for (int i = 0; i < count; ++i)
        expected.insert(i);
    QCOMPARE(stored(), expected);
}

void WriteGroupsTest::theLogStaysBounded()
{
    // About 100 MB written in groups: the write-ahead log is copied into
    // the database and started again from its beginning as it goes, so its
    // file stays far smaller than what went through it.
    {
        auto db = m_pool->acquire();
        db->executeScript("DROP TABLE IF EXISTS blobs; CREATE TABLE blobs (v INTEGER PRIMARY KEY, b BLOB);");
    }
    auto *groups = m_database->writeGroups();
    constexpr int count = 12000;
    Tally tally;
    handIn(*groups, count, "INSERT INTO blobs (v, b) VALUES ($1, randomblob(8192))", tally);
    QTRY_COMPARE_WITH_TIMEOUT(tally.told.load(), count, 120000);
    QCOMPARE(tally.kept.load(), count);
    const QFileInfo log(m_dir.filePath("groups.db-wal"));
    QVERIFY(log.exists());
    QVERIFY2(log.size() < 32 * 1024 * 1024, qPrintable(QString::number(log.size())));
}

QTEST_GUILESS_MAIN(WriteGroupsTest)
#include "tst_server_write_groups.moc"
