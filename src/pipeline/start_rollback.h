#pragma once

#include <functional>
#include <vector>

#include "runtime/awaitable.h"

// What a start has changed so far, for a start that cannot go on: each step that changes
// something outside the start (the overlay, the speakers, the microphone's forwarding, a
// task) registers how to take it back as soon as it has done it, and a failure at any later
// step runs those undos once, newest first. A start that succeeds drops them.
//
// Used by one start on the runtime thread.
namespace parlavo::pipeline {

class StartRollback {
public:
    using Undo = std::function<runtime::asio::awaitable<void>()>;

    StartRollback() = default;
    StartRollback(StartRollback const&) = delete;
    StartRollback& operator=(StartRollback const&) = delete;

    void add(Undo undo) { m_undos.push_back(std::move(undo)); }
    // For an undo that does not wait.
    void add_now(std::function<void()> undo);

    // Undoes every registered step, newest first, and forgets them.
    runtime::asio::awaitable<void> run();
    // The start went through: nothing is undone.
    void commit() { m_undos.clear(); }

private:
    std::vector<Undo> m_undos;
};

}
