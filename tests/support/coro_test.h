#pragma once

#include "core/errors.h"

#include <QCoro/QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>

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
    bool finished = false;

    bool failed() const { return bool(error); }
    QString errorText() const { return error ? kelmora::errorText(error) : QString(); }
};

template<>
struct Outcome<void>
{
    std::exception_ptr error;
    bool finished = false;
    bool failed() const { return bool(error); }
    QString errorText() const { return error ? kelmora::errorText(error) : QString(); }
};

namespace detail {

template<class T>
QCoro::Task<void> capture(QCoro::Task<T> task, Outcome<T> *out, QEventLoop *loop = nullptr)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value.emplace(co_await std::move(task));
    } catch (...) {
        out->error = std::current_exception();
    }
    out->finished = true;
    if (loop)
        loop->quit();
}

} // namespace detail

// Runs the event loop until the task has finished (at most 20 s, so that a
// hang fails the test instead of blocking it); never throws.
template<class T>
Outcome<T> await(QCoro::Task<T> task)
{
    Outcome<T> out;
    QEventLoop loop;
    auto running = detail::capture(std::move(task), &out, &loop);
    if (!out.finished) {
        QTimer::singleShot(20000, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return out;
}

} // namespace kelmora::test
