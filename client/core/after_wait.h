#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include <type_traits>
#include <utility>

namespace kelmora {

// The one way a screen state goes on after waiting for something that can
// outlive it (a request, a print job): instead of awaiting in a member
// function and checking a pointer afterwards, a member function hands the
// wait and what follows it to this helper and returns the task:
//
//     return afterWait(this, provider->save(record), [this](bool saved) { ... });
//
// The awaited task always runs to its end, whatever happens to `context`
// meanwhile; `then` runs after it only while `context` still exists, so it
// may use the object freely and nothing can reach a destroyed one. This is
// QCoro's context guard (QCoro::connect) made awaitable: the returned task
// ends with the awaited task's value, or with what it threw (then `then`
// does not run), for whoever awaits it.
template<class T, class Then>
QCoro::Task<T> afterWait(QObject *context, QCoro::Task<T> task, Then then)
{
    const QPointer<QObject> guard(context);
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        if (guard)
            then();
    } else {
        T value = co_await std::move(task);
        if (guard)
            then(std::as_const(value));
        co_return value;
    }
}

} // namespace kelmora
