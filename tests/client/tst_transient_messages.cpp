#include "core/transient_messages.h"

#include <QSignalSpy>
#include <QTest>

using namespace kelmora;
using Look = TransientMessages::Look;

class TestTransientMessages : public QObject
{
    Q_OBJECT

private:
    TransientMessages *queue = TransientMessages::instance();

private slots:
    void init() { queue->clear(); }

    void looks_data()
    {
        QTest::addColumn<Look>("look");
        QTest::addColumn<int>("durationMs");
        QTest::addColumn<bool>("coloured");
        QTest::addColumn<QColor>("background");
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
        queue->show("message", look);
        QVERIFY(queue->showing());
        QCOMPARE(queue->coloured(), coloured);
        QCOMPARE(queue->background(), background);
    }

    void messagesWaitTheirTurn()
    {
        QSignalSpy shown(queue, &TransientMessages::messageShown);
        const int before = int(queue->history().size());
        queue->showSuccess("first");
        queue->showFailure("second");
        queue->showDefault("third");
        QCOMPARE(queue->text(), QString("first"));
        QCOMPARE(queue->pendingCount(), 2);
        QCOMPARE(shown.count(), 1);

        queue->dismissCurrent();
        QCOMPARE(queue->text(), QString("second"));
        QCOMPARE(queue->background(), QColor("#f44336"));
        queue->dismissCurrent();
        QCOMPARE(queue->text(), QString("third"));
        QVERIFY(!queue->coloured());
        queue->dismissCurrent();
        QVERIFY(!queue->showing());
        QCOMPARE(queue->text(), QString());
        queue->dismissCurrent(); // nothing showing: no effect
        QVERIFY(!queue->showing());

        QCOMPARE(queue->history().mid(before), QStringList({"first", "second", "third"}));
        QCOMPARE(shown.count(), 3);
        QCOMPARE(shown.at(1).at(1).value<Look>(), Look::Failure);
    }

    void clearDropsWaitingMessages()
    {
        queue->showDefault("a");
        queue->showDefault("b");
        queue->clear();
        QVERIFY(!queue->showing());
        QCOMPARE(queue->pendingCount(), 0);
        queue->showReset("c");
        QCOMPARE(queue->text(), QString("c"));
    }

    // The queue's own timer moves on: a coloured message gives way to the
    // next one, and the last one ends.
    void timerAdvancesTheQueue()
    {
        queue->showSuccess("one");
        queue->showSuccess("two");
        QTRY_COMPARE_WITH_TIMEOUT(queue->text(), QString("two"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!queue->showing(), 10000);
    }
};

QTEST_GUILESS_MAIN(TestTransientMessages)
#include "tst_transient_messages.moc"
