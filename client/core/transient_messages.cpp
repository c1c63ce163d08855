/*
 * Runs a first-in, first-out queue of messages on one single-shot timer. show() appends, and
 * showNext() makes the front message current and starts the timer; the timeout or a dismissal
 * calls showNext() again until the queue is empty and the idle state returns.
 */
#include "core/transient_messages.h"

#include "core/palette.h"

namespace kelmora {

TransientMessages::TransientMessages(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TransientMessages::showNext);
}

TransientMessages *TransientMessages::instance()
{
    static TransientMessages *queue = new TransientMessages();
    return queue;
}

TransientMessages *TransientMessages::create(QQmlEngine *, QJSEngine *)
{
    auto *queue = instance();
    // The static pointer in instance() stays in use, so the QML engine must not own and delete the
    // object.
    QJSEngine::setObjectOwnership(queue, QJSEngine::CppOwnership);
    return queue;
}

void TransientMessages::show(const QString &text, Look look)
{
    m_pending.push_back({text, look});
    // While a message is up only pendingCount changes, and it shares this signal.
    if (!m_showing)
        showNext();
    else
        emit currentChanged();
}

void TransientMessages::dismissCurrent()
{
    if (m_showing) {
        m_timer.stop();
        showNext();
    }
}

void TransientMessages::clear()
{
    m_timer.stop();
    m_pending.clear();
    m_showing = false;
    m_current = {};
    emit currentChanged();
}

QColor TransientMessages::background() const
{
    switch (m_current.look) {
    case Look::Success:
        return QColor::fromRgba(palette::green);
    case Look::Failure:
        return QColor::fromRgba(palette::red);
    case Look::Reset:
        return QColor::fromRgba(palette::orange);
    case Look::Default:
        break;
    }
    return QColor::fromRgba(palette::messageDefault);
}

void TransientMessages::showNext()
{
    if (m_pending.empty()) {
        m_showing = false;
        m_current = {};
        emit currentChanged();
        return;
    }
    m_current = m_pending.front();
    m_pending.pop_front();
    m_showing = true;
    m_history << m_current.text;
    m_timer.start(durationMs(m_current.look));
    // Emitted after the state is complete, so a slot that calls show() finds m_showing true and
    // just queues.
    emit currentChanged();
    emit messageShown(m_current.text, m_current.look);
}

} // namespace kelmora
