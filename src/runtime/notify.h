#pragma once

#include <memory>

#include "runtime/awaitable.h"

// Wakes waiting coroutines without passing data. notify_one() wakes the longest waiter or,
// when nobody waits, stores one permit that the next notified() takes at once (permits do
// not add up). notify_waiters() wakes everyone waiting at that moment and stores nothing.
//
// The owner keeps the Notify alive while coroutines wait on it (destroying it ends their
// waits with operation_aborted). notify_one and notify_waiters may be called from any
// thread; waiters resume on their own executors. A cancelled notified() throws
// operation_aborted and never swallows a notify_one: the permit goes to the next waiter.
namespace parlavo::runtime {

class Notify {
public:
    Notify();
    ~Notify();
    Notify(Notify const&) = delete;
    Notify& operator=(Notify const&) = delete;

    void notify_one();
    void notify_waiters();
    asio::awaitable<void> notified();

private:
    struct State;
    std::shared_ptr<State> m_state;
};

}
