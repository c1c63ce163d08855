#pragma once

#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>
#include <optional>

namespace kelmora::test {

// The end of a coroutine run to completion in a test: its value, or the
// text form of what it threw.
template<class T>
struct Outcome
{
    std::optional<T> value;
    std::exception_ptr error;

    bool failed() const { return bool(error); }
    QString errorText() const { return error ? kelmora::errorText(error) : QString(); }
};

template<>
struct Outcome<void>
{
    std::exception_ptr error;
    bool failed() const { return bool(error); }
    QString errorText() const { return error ? kelmora::errorText(error) : QString(); }
};

namespace detail {

template<class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (...) {
        out->error = std::current_exception();
    }
}

} // namespace detail

// Runs the event loop until the task has finished; never throws.
template<class T>
Outcome<T> await(QCoro::Task<T> task)
{
    Outcome<T> out;
    QCoro::waitFor(detail::capture(std::move(task), &out));
    return out;
}

} // namespace kelmora::test
