// Runs an action when the scope ends, however it ends: the finally block of
// the classic toolkits' try ... finally.
#pragma once

#include <utility>

namespace corvane::forms {

template <typename Action>
class Finally {
public:
    explicit Finally(Action action) : action_(std::move(action)) {}
    ~Finally() { action_(); }
    Finally(const Finally&) = delete;
    Finally& operator=(const Finally&) = delete;

private:
    Action action_;
};

}  // namespace corvane::forms
