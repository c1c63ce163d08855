#pragma once

#include <coroutine>
#include <memory>
#include <optional>
#include <utility>

namespace kelmora {

// One question put to the user, awaited by a coroutine and answered once.
// The asking side keeps a shared_ptr while the question is open and calls
// answer(); the coroutine holds its own shared_ptr across the wait, so either
// side may go first and either may go away. An answer given before the wait
// is kept; a second answer is ignored. The waiting coroutine is resumed from
// inside answer(), so whoever answers must not need `this` of the waiter
// afterwards (the waiter checks for itself what is still alive).
template<class Answer>
class ConfirmationRequest : public std::enable_shared_from_this<ConfirmationRequest<Answer>>
{
public:
    void answer(Answer value)
    {
        if (m_answer)
            return;
        m_answer = value;
        if (auto waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }
    bool isAnswered() const { return m_answer.has_value(); }

    auto operator co_await()
    {
        struct Awaiter
        {
            std::shared_ptr<ConfirmationRequest> request;
            bool await_ready() const noexcept { return request->m_answer.has_value(); }
            void await_suspend(std::coroutine_handle<> waiter) noexcept { request->m_waiter = waiter; }
            Answer await_resume() const { return *request->m_answer; }
        };
        return Awaiter{this->shared_from_this()};
    }

private:
    std::optional<Answer> m_answer;
    std::coroutine_handle<> m_waiter;
};

} // namespace kelmora
