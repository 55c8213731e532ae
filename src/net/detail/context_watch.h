#pragma once

#include <memory>
#include <mutex>

#include <boost/asio/execution_context.hpp>

// Tells the HTTP thread whether an execution context can still take an answer. The watch is
// a service of the context, so the context's shutdown (run by its destructor) closes it, and
// closing waits for an answer being posted at that moment: an answer either reaches a context
// that is still whole, or finds the watch closed and never touches the context.
//
// Any thread may `lock` the state; `open` is read and changed only under its mutex.
namespace parlavo::net::detail {

class ContextWatch final : public boost::asio::execution_context::service {
public:
    struct State {
        std::mutex mutex;
        bool open = true;
    };

    static inline boost::asio::execution_context::id id;

    explicit ContextWatch(boost::asio::execution_context& context)
        : service(context)
    {
    }

    // The watch of `context`, made on first use.
    static std::shared_ptr<State> of(boost::asio::execution_context& context)
    {
        return boost::asio::use_service<ContextWatch>(context).m_state;
    }

private:
    void shutdown() override
    {
        std::lock_guard lock(m_state->mutex);
        m_state->open = false;
    }

    std::shared_ptr<State> m_state = std::make_shared<State>();
};

}
