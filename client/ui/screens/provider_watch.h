#pragma once

#include <QObject>
#include <QPointer>

#include <utility>

namespace kelmora {

// A screen state's hold on one state object it shows: the object (none when
// it is unset or destroyed) and its notifications passed on. The state
// object comes from the screen, bound to the state registry; the registry may
// replace it at any time, and the screen then sets the new one.
//
//     bool ok = m_sales.watch(provider, this, [this] { emit changed(); });
template<class Provider>
class ProviderWatch
{
public:
    ProviderWatch() = default;
    ProviderWatch(const ProviderWatch &) = delete;
    ProviderWatch &operator=(const ProviderWatch &) = delete;
    ~ProviderWatch() { QObject::disconnect(m_connection); }

    // Watches `provider` (none to stop), calling `onChange` in `receiver`'s
    // context on each of its notifications. False when it was watched already.
    template<class OnChange>
    bool watch(Provider *provider, const QObject *receiver, OnChange onChange)
    {
        if (m_provider == provider)
            return false;
        QObject::disconnect(m_connection);
        m_connection = {};
        m_provider = provider;
        if (provider)
            m_connection = QObject::connect(provider, &Provider::changed, receiver, std::move(onChange));
        return true;
    }

    Provider *get() const { return m_provider.data(); }
    Provider *operator->() const { return m_provider.data(); }
    explicit operator bool() const { return !m_provider.isNull(); }

private:
    QPointer<Provider> m_provider;
    QMetaObject::Connection m_connection;
};

// What the body of a screen that shows a state object's data is, the first
// that applies: Loading while the object is `loading`, Error when it
// `failed`, Empty when it holds nothing, else `shown` (the screen's own form
// for its data: its list, or its content). With no object yet the body is
// Loading; the caller answers that before asking the object. A form with no
// Empty (a screen that always has something to show) ignores `empty`.
template<class Form>
Form bodyFormOf(bool loading, bool failed, bool empty, Form shown)
{
    if (loading)
        return Form::Loading;
    if (failed)
        return Form::Error;
    if constexpr (requires { Form::Empty; }) {
        if (empty)
            return Form::Empty;
    }
    return shown;
}

} // namespace kelmora
