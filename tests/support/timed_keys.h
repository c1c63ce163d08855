#pragma once

#include <QObject>
#include <QRandomGenerator>
#include <QString>

class QQuickWindow;

namespace kelmora::test {

// Key presses with times of the test's choosing, for telling scans from
// typing without depending on how fast a loaded machine runs the test: each
// press is offered to the shortcuts, then the press and release are sent to
// the window (as the platform delivers keys), stamped with a clock of its own
// that only moves as the test says.
//
// In QML (module Kelmora.Test):
//   TimedKeys { id: keys }
//   keys.type(window, "4006381333931", 1, 10)   // 1-10 ms apart
//   keys.key(window, Qt.Key_Return, "\r", 5)     // 5 ms after the last one
//   keys.idle(1000)                              // a second without keys
// `target` is a window or any item in it. The gaps are drawn from a random
// sequence with a fixed seed, so every run sends the same times.
class TimedKeys : public QObject
{
    Q_OBJECT
    // The clock, in milliseconds.
    Q_PROPERTY(double now READ now NOTIFY moved)

public:
    explicit TimedKeys(QObject *parent = nullptr);

    double now() const { return double(m_now); }

    // Each character of `text` after a gap from minGapMs to maxGapMs.
    Q_INVOKABLE void type(QObject *target, const QString &text, int minGapMs, int maxGapMs);
    // One key (press and release) `afterMs` after the last one.
    Q_INVOKABLE void key(QObject *target, int key, const QString &text, int afterMs);
    Q_INVOKABLE void idle(int ms);

signals:
    void moved();

private:
    void send(QQuickWindow *window, int key, const QString &text);

    quint64 m_now = 1'000'000;
    QRandomGenerator m_random{2718};
};

// Registers TimedKeys in Kelmora.Test.
void registerTimedKeysType();

} // namespace kelmora::test
