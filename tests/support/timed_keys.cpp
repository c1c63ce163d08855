/*
 * Turns text or single keys into window events without sleeping: type() and key() resolve the
 * target to its window, advance m_now, then let send() stamp the events with it.
 */
#include "timed_keys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqml.h>
#include <QtTest/qtestkeyboard.h>

namespace kelmora::test {

namespace {

QQuickWindow *windowOf(QObject *target)
{
    if (auto *window = qobject_cast<QQuickWindow *>(target))
        return window;
    // Null for an item not yet in a window; callers then warn and leave the clock alone.
    if (auto *item = qobject_cast<QQuickItem *>(target))
        return item->window();
    return nullptr;
}

// The key a keyboard reports for a printable character.
int keyOf(QChar c)
{
    // Qt's codes for Latin letters are the capitals': 'a' gives 0x41, Qt::Key_A.
    return c.toUpper().unicode();
}

} // namespace

TimedKeys::TimedKeys(QObject *parent) : QObject(parent) {}

void TimedKeys::type(QObject *target, const QString &text, int minGapMs, int maxGapMs)
{
    QQuickWindow *window = windowOf(target);
    if (!window) {
        qWarning("TimedKeys: no window to type into");
        return;
    }
    for (const QChar c : text) {
        // bounded() excludes its limit, hence the + 1: for 1 and 10 it draws 0 to 9, a gap of 1 to
        // 10 ms. A maximum below the minimum gives exactly minGapMs.
        m_now += quint64(minGapMs + int(m_random.bounded(quint32(std::max(0, maxGapMs - minGapMs) + 1))));
        send(window, keyOf(c), QString(c));
    }
    emit moved();
}

void TimedKeys::key(QObject *target, int key, const QString &text, int afterMs)
{
    QQuickWindow *window = windowOf(target);
    if (!window) {
        qWarning("TimedKeys: no window to type into");
        return;
    }
    m_now += quint64(std::max(0, afterMs));
    send(window, key, text);
    emit moved();
}

void TimedKeys::idle(int ms)
{
    // A negative wait counts as zero, as the clock is unsigned.
    m_now += quint64(std::max(0, ms));
    emit moved();
}

void TimedKeys::send(QQuickWindow *window, int key, const QString &text)
{
    // As the platform does: a press is first offered to the shortcuts.
    if (qt_sendShortcutOverrideEvent(window, ulong(m_now), key, Qt::NoModifier, text))
        return;
    for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
        QKeyEvent event(type, key, Qt::NoModifier, text);
        event.setTimestamp(m_now);
        QCoreApplication::sendEvent(window, &event);
    }
}

// Must run before QML importing the module is loaded.
void registerTimedKeysType()
{
    qmlRegisterType<TimedKeys>("Kelmora.Test", 1, 0, "TimedKeys");
}

} // namespace kelmora::test
