/*
 * Keeps callbacks in a map under rising ids and calls them in the order they were added, then
 * emits the signal; ids start at 1, so the 0 given by a disposed object belongs to no listener.
 */
#include "core/state_object.h"

namespace kelmora {

StateObject::StateObject(QObject *parent) : QObject(parent) {}

StateObject::~StateObject() = default;

int StateObject::addListener(Listener listener)
{
    if (m_disposed)
        return 0;
    const int id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void StateObject::removeListener(int id)
{
    m_listeners.erase(id);
}

void StateObject::notifyListeners()
{
    if (m_disposed)
        return;
    // A listener may add or remove listeners, or dispose this object.
    const auto snapshot = m_listeners;
    for (const auto &[id, listener] : snapshot) {
        if (m_disposed)
            return;
        // A listener removed earlier in this round is skipped; one added during it waits for the
        // next.
        if (m_listeners.count(id))
            listener();
    }
    if (!m_disposed)
        emit changed();
}

void StateObject::dispose()
{
    m_disposed = true;
    m_listeners.clear();
}

} // namespace kelmora
