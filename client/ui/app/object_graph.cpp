/*
 * Makes, swaps and drops the graph's objects. A lookup runs an entry's factory when its slot is
 * empty, and the factory asks the graph for its dependencies, so one request makes the whole chain
 * beneath it. Each state object made gets a listener that leads back to onNotified(), which
 * rebuilds dependents in a single forward pass. That pass relies on dependencies being declared
 * before the entries made from them.
 */
#include "ui/app/object_graph.h"

#include <algorithm>
#include <set>

namespace kelmora {

ObjectGraph::Entry *ObjectGraph::find(std::type_index type)
{
    for (auto &entry : m_entries)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

const ObjectGraph::Entry *ObjectGraph::find(std::type_index type) const
{
    for (const auto &entry : m_entries)
        if (entry.type == type)
            return &entry;
    return nullptr;
}

std::shared_ptr<void> ObjectGraph::getErased(std::type_index type)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].type != type)
            continue;
        if (!m_entries[i].object)
            make(i);
        return m_entries[i].object;
    }
    return nullptr;
}

void ObjectGraph::make(std::size_t index)
{
    // The factory may make other entries; m_entries does not grow meanwhile,
    // so the index stays valid.
    std::shared_ptr<void> object = m_entries[index].factory(*this);
    Entry &entry = m_entries[index];
    entry.object = std::move(object);
    if (entry.asState && entry.object) {
        const std::type_index type = entry.type;
        entry.listenerId = entry.asState(entry.object)->addListener([this, type] { onNotified(type); });
    }
}

void ObjectGraph::release(Entry &entry)
{
    if (!entry.object)
        return;
    if (entry.asState) {
        StateObject *state = entry.asState(entry.object);
        // A given object loses just the graph's own listener, since its owner may go on using it.
        if (entry.given)
            state->removeListener(entry.listenerId);
        else
            state->dispose();
    }
    entry.listenerId = 0;
    entry.object.reset();
}

// If AuthProvider notifies, ApiService is rebuilt and joins the changed set, so the repositories
// after it match, then their state objects. SalesProvider depends on two changed types but is
// rebuilt once.
void ObjectGraph::onNotified(std::type_index type)
{
    std::set<std::type_index> changed{type};
    bool replacedAny = false;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry &entry = m_entries[i];
        if (!entry.object || entry.given)
            continue;
        const bool affected = std::any_of(entry.dependencies.begin(), entry.dependencies.end(),
                                          [&](std::type_index dep) { return changed.count(dep); });
        if (!affected)
            continue;
        // Keep the old object until the new one exists, then let it go.
        std::shared_ptr<void> old = entry.object;
        // Saved first, because make() overwrites listenerId with the new object's.
        const int oldListener = entry.listenerId;
        std::function<StateObject *(const std::shared_ptr<void> &)> asState = entry.asState;
        entry.object.reset();
        make(i);
        if (asState) {
            StateObject *state = asState(old);
            state->removeListener(oldListener);
            state->dispose();
        }
        changed.insert(entry.type);
        replacedAny = true;
    }
    if (replacedAny && m_onReplaced)
        m_onReplaced();
}

void ObjectGraph::clear()
{
    // Backwards, so dependents go before what they were made from.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it)
        release(*it);
    m_entries.clear();
}

} // namespace kelmora
