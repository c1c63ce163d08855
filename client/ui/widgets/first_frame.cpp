/*
 * Waits for a frame of whichever window holds the item, then emits drawn once.
 */
#include "ui/widgets/first_frame.h"

#include <QQuickWindow>

namespace kelmora {

FirstFrame::FirstFrame(QQuickItem *parent) : QQuickItem(parent) {}

void FirstFrame::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemSceneChange)
        watch(value.window);
    QQuickItem::itemChange(change, value);
}

void FirstFrame::watch(QQuickWindow *window)
{
    disconnect(m_connection);
    if (!window || m_done)
        return;
    // frameSwapped may come from the render thread: queue it to this thread.
    m_connection = connect(window, &QQuickWindow::frameSwapped, this, &FirstFrame::onFrameSwapped,
                           Qt::QueuedConnection);
    // An idle window may draw nothing by itself, so a frame is requested.
    window->update();
}

void FirstFrame::onFrameSwapped()
{
    // Another queued swap may still arrive after disconnecting.
    if (m_done)
        return;
    m_done = true;
    disconnect(m_connection);
    emit drawn();
}

} // namespace kelmora
