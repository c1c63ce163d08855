#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <map>
#include <memory>

namespace kelmora {

// Observable state: a list of listeners, notify, and disposal. A disposed
// object drops its listeners and a later notification does nothing. QML sees
// every notification as the one signal `changed`, the NOTIFY of every
// property a state object exposes.
//
// State objects are owned through std::shared_ptr, and only so: each
// subclass keeps its constructors private and befriends StateObject, so that
// create() is the one way to make one. An asynchronous operation takes
// `keepAlive()` at its start and holds it until it ends, so an object
// replaced while a request is in flight stays valid until that request's
// coroutine has finished; being disposed, its late notifications reach no one.
class StateObject : public QObject, public std::enable_shared_from_this<StateObject>
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    using Listener = std::function<void()>;

    ~StateObject() override;

    int addListener(Listener listener);
    void removeListener(int id);
    void notifyListeners();
    virtual void dispose();
    bool isDisposed() const { return m_disposed; }

    // Shared ownership for the duration of an operation.
    std::shared_ptr<StateObject> keepAlive() { return weak_from_this().lock(); }

    // Makes a state object owned by a shared_ptr whose deleter defers the
    // deletion to the event loop (it may be released from inside a signal).
    template<class T, class... Args>
    static std::shared_ptr<T> create(Args &&...args)
    {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...),
                                  [](T *object) { object->deleteLater(); });
    }

signals:
    void changed();

protected:
    explicit StateObject(QObject *parent = nullptr);

private:
    std::map<int, Listener> m_listeners;
    int m_nextListenerId = 1;
    bool m_disposed = false;
};

} // namespace kelmora
