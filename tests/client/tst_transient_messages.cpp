/*
 * Checks a message queue that shows one message at a time and holds the others back in order. All
 * tests share the single instance, so each begins by clearing it. The looks are checked by table,
 * the order by dismissing messages by hand, and the timer by letting the event loop run.
 */
#include "core/transient_messages.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using Look = TransientMessages::Look;

class TestTransientMessages : public QObject
{
    Q_OBJECT

private:
    TransientMessages *m_queue = TransientMessages::instance();

private slots:
    // Runs before each test and each data row, so a message left showing can't hold back the next
    // one.
    void init() { m_queue->clear(); }

    void looks_data()
    {
        QTest::addColumn<Look>("look");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<bool>("coloured");
        QTest::addColumn<QColor>("background");
        // The default look has a background too, but reports itself as not coloured.
        QTest::newRow("default") << Look::Default << 4000 << false << QColor("#323232");
        QTest::newRow("success") << Look::Success << 2000 << true << QColor("#4caf50");
        QTest::newRow("failure") << Look::Failure << 2000 << true << QColor("#f44336");
        QTest::newRow("reset") << Look::Reset << 2000 << true << QColor("#ff9800");
    }
    void looks()
    {
        QFETCH(Look, look);
        QFETCH(int, durationMs);
        QFETCH(bool, coloured);
        QFETCH(QColor, background);
        QCOMPARE(TransientMessages::durationMs(look), durationMs);
        m_queue->show("message", look);
        QVERIFY(m_queue->showing());
        QCOMPARE(m_queue->coloured(), coloured);
        QCOMPARE(m_queue->background(), background);
    }

    void messagesWaitTheirTurn()
    {
        QSignalSpy shown(m_queue, &TransientMessages::messageShown);
        // The history may already hold messages from earlier tests, so the comparison below starts
        // from this size.
        const int before = int(m_queue->history().size());
        m_queue->showSuccess("first");
        m_queue->showFailure("second");
        m_queue->showDefault("third");
        // The first message shows at once, inside the call, which leaves two waiting and one
        // signal sent. No event loop runs in this test, so the timer can't interfere.
        QCOMPARE(m_queue->text(), QString("first"));
        QCOMPARE(m_queue->pendingCount(), 2);
        QCOMPARE(shown.count(), 1);

        m_queue->dismissCurrent();
        QCOMPARE(m_queue->text(), QString("second"));
        QCOMPARE(m_queue->background(), QColor("#f44336"));
        m_queue->dismissCurrent();
        QCOMPARE(m_queue->text(), QString("third"));
        QVERIFY(!m_queue->coloured());
        m_queue->dismissCurrent();
        QVERIFY(!m_queue->showing());
        QCOMPARE(m_queue->text(), QString());
        m_queue->dismissCurrent(); // nothing showing: no effect
        QVERIFY(!m_queue->showing());

        QCOMPARE(m_queue->history().mid(before), QStringList({"first", "second", "third"}));
        QCOMPARE(shown.count(), 3);
        // The second signal's second argument is the look of "second".
        QCOMPARE(shown.at(1).at(1).value<Look>(), Look::Failure);
    }

    void clearDropsWaitingMessages()
    {
        m_queue->showDefault("a");
        m_queue->showDefault("b");
        m_queue->clear();
        QVERIFY(!m_queue->showing());
        QCOMPARE(m_queue->pendingCount(), 0);
        // A cleared queue shows the next message at once.
        m_queue->showReset("c");
        QCOMPARE(m_queue->text(), QString("c"));
    }

    // The queue's own timer moves on: a coloured message gives way to the
    // next one, and the last one ends.
    void timerAdvancesTheQueue()
    {
        m_queue->showSuccess("one");
        m_queue->showSuccess("two");
        // Each of these messages lasts 2000 ms, so 10 seconds leave room for a slow machine.
        QTRY_COMPARE_WITH_TIMEOUT(m_queue->text(), QString("two"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_queue->showing(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestTransientMessages)
#include "tst_transient_messages.moc"
