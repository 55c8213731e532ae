#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

// One call of a page's command bridge, as the shell hands it to the program: the command's
// name, its argument object, the window the page is in, and the reply through which the page
// gets its answer.
namespace parlavo::shell {

// The page's pending call. Exactly one answer reaches the page: the first resolve or reject
// wins and later ones are dropped. Any thread may answer; the shell delivers the answer on
// its own thread. A reply dropped without an answer leaves the page's call pending (the
// process is ending, or the command restarts the program).
class CommandReply {
public:
    virtual ~CommandReply() = default;

    void resolve(nlohmann::json value) { answer(true, std::move(value)); }
    // The page's call fails with `value`, in practice always a JSON string.
    void reject(nlohmann::json value) { answer(false, std::move(value)); }
    bool answered() const { return m_answered.load(); }

protected:
    // Called at most once.
    virtual void deliver(bool resolved, nlohmann::json value) = 0;

private:
    void answer(bool resolved, nlohmann::json value)
    {
        if (!m_answered.exchange(true))
            deliver(resolved, std::move(value));
    }

    std::atomic<bool> m_answered{false};
};

// What the page sent with the call: its argument object (any JSON value as the page sent it),
// or raw bytes.
using CommandPayload = std::variant<nlohmann::json, std::vector<std::uint8_t>>;

struct CommandCall {
    std::string command;
    CommandPayload payload;
    // The label of the window whose page made the call ("main", "recording-overlay").
    std::string window_label;
    std::shared_ptr<CommandReply> reply;
};

// The program's command dispatcher. Runs on the shell's UI thread; returns false when
// `call.command` is none of the program's commands (the shell then rejects the call with
// "Command {} not found"), true when it answered the call or took it over.
using InvokeHandler = std::function<bool(CommandCall& call)>;

}
