#pragma once

#include "core/state_object.h"

#include <functional>
#include <memory>
#include <typeindex>
#include <vector>

namespace kelmora {

// The app's shared objects, found by type and made lazily.
//
// Each entry is declared once with the entries it is made from and a
// factory taking those (define<T, Deps...>). An entry is made the first time
// it, or an entry made from it, is asked for. When a state object in the
// graph notifies, every entry made from it that exists is replaced, in
// declaration order, by a new object from the current dependencies; a
// replacement counts as a change for the entries made from it in turn.
//
// Ownership. The graph owns what its factories make, through shared_ptr. A
// replaced object is dropped here; a replaced state object is first
// disposed, so its listeners are gone and later notifications reach no one.
// Objects handed in with give() are owned by whoever gave them and are never
// disposed or replaced. Whatever still runs on a dropped object keeps it
// alive by itself: a state object's operation holds keepAlive() across its
// suspensions, a repository's coroutine holds its ApiService's shared_ptr,
// and ApiService's requests touch nothing of the object after suspending.
// So a replaced object lives exactly until its last operation has finished.
class ObjectGraph
{
public:
    ObjectGraph() = default;
    ObjectGraph(const ObjectGraph &) = delete;
    ObjectGraph &operator=(const ObjectGraph &) = delete;
    ~ObjectGraph() { clear(); }

    // An entry made from nothing, owned elsewhere, never replaced.
    template<class T>
    void give(std::shared_ptr<T> object)
    {
        Entry entry(typeid(T));
        entry.given = true;
        entry.factory = [object](ObjectGraph &) { return std::static_pointer_cast<void>(object); };
        addEntry<T>(std::move(entry));
    }

    // An entry made from Deps by factory(std::shared_ptr<Deps>...).
    template<class T, class... Deps, class Factory>
    void define(Factory factory)
    {
        Entry entry(typeid(T));
        entry.dependencies = {std::type_index(typeid(Deps))...};
        entry.factory = [factory = std::move(factory)](ObjectGraph &graph) {
            std::shared_ptr<T> made = factory(graph.get<Deps>()...);
            return std::static_pointer_cast<void>(std::move(made));
        };
        addEntry<T>(std::move(entry));
    }

    // The current object of an entry, made now if need be; null for a type
    // that has no entry.
    template<class T>
    std::shared_ptr<T> get()
    {
        return std::static_pointer_cast<T>(getErased(typeid(T)));
    }

    // The current object without making it.
    template<class T>
    std::shared_ptr<T> peek() const
    {
        const Entry *entry = find(typeid(T));
        return entry ? std::static_pointer_cast<T>(entry->object) : nullptr;
    }

    // Called after each round of replacements.
    void setOnReplaced(std::function<void()> callback) { m_onReplaced = std::move(callback); }

    // Drops every entry (disposing the state objects it made).
    void clear();

private:
    struct Entry
    {
        explicit Entry(std::type_index t) : type(t) {}
        std::type_index type;
        std::vector<std::type_index> dependencies;
        std::function<std::shared_ptr<void>(ObjectGraph &)> factory;
        // Set for state objects, to listen to and to dispose.
        std::function<StateObject *(const std::shared_ptr<void> &)> asState;
        std::shared_ptr<void> object;
        int listenerId = 0;
        bool given = false;
    };

    template<class T>
    void addEntry(Entry entry)
    {
        if constexpr (std::is_base_of_v<StateObject, T>) {
            entry.asState = [](const std::shared_ptr<void> &object) -> StateObject * {
                return static_cast<T *>(object.get());
            };
        }
        m_entries.push_back(std::move(entry));
    }

    std::shared_ptr<void> getErased(std::type_index type);
    Entry *find(std::type_index type);
    const Entry *find(std::type_index type) const;
    void make(std::size_t index);
    void release(Entry &entry);
    void onNotified(std::type_index type);

    std::vector<Entry> m_entries;
    std::function<void()> m_onReplaced;
};

} // namespace kelmora
