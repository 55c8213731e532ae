/*
 * Parks coroutines as type-erased completion handlers in a first-in, first-out list and resumes
 * them by posting to their own executors. wait() queues a Waiter under the primitive's mutex;
 * waking, aborting, cancelling and abandoning each take it out again, and whichever gets there
 * first under that mutex decides how the wait ends. Ids let cancellation and context shutdown look
 * a waiter up without keeping iterators. Where both locks are held, the list's mutex is taken
 * before the registry's.
 */
#include "runtime/detail/wait_list.h"

#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

namespace parlavo::runtime::detail {

namespace {

using boost::system::error_code;
using Handler = asio::any_completion_handler<void(error_code)>;

// Shared by all lists, because a registry keys the waiters of many lists by id alone. Relaxed
// increments suffice: only uniqueness matters.
std::atomic<std::uint64_t> next_waiter_id{1};

// Tracks the waiters of one execution context so that destroying the context drops them:
// their handlers own coroutine frames that must go before the context does.
class WaitRegistry final : public asio::execution_context::service {
public:
    static inline asio::execution_context::id id;

    explicit WaitRegistry(asio::execution_context& context)
        : asio::execution_context::service(context)
    {
    }

    void add(std::uint64_t waiter, std::weak_ptr<WaitList> list)
    {
        std::lock_guard lock(m_mutex);
        // Held weakly, so registration does not prolong the primitive's life.
        m_waits.emplace(waiter, std::move(list));
    }

    void remove(std::uint64_t waiter)
    {
        std::lock_guard lock(m_mutex);
        m_waits.erase(waiter);
    }

private:
    void shutdown() override
    {
        std::unordered_map<std::uint64_t, std::weak_ptr<WaitList>> waits;
        {
            std::lock_guard lock(m_mutex);
            // Swapped out so that abandon() takes the list's mutex with no registry lock held;
            // wait() and wake_one() lock in the opposite order, and holding both here could
            // deadlock.
            waits.swap(m_waits);
        }
        for (auto& [waiter, weak_list] : waits)
            if (auto list = weak_list.lock())
                list->abandon(waiter);
    }

    std::mutex m_mutex;
    std::unordered_map<std::uint64_t, std::weak_ptr<WaitList>> m_waits;
};

// Callers may hold the list's mutex: the handler is posted, so the resumed coroutine cannot try to
// lock it inside this call.
void complete(Handler handler, asio::any_io_executor const& executor, error_code ec)
{
    asio::post(executor, [handler = std::move(handler), ec]() mutable {
        // Cleared here, on the waiter's executor, because slots are not thread-safe and the waker
        // may be on another thread. A cancellation arriving before this finds no such id in the
        // list and does nothing.
        auto slot = handler.get_cancellation_slot();
        if (slot.is_connected())
            slot.clear();
        std::move(handler)(ec);
    });
}

}

struct Waiter {
    std::uint64_t id;
    Handler handler;
    asio::any_io_executor executor;
    WaitRegistry* registry;
    // Points into the frame of the suspended wait(), so it is valid only until the handler runs or
    // is destroyed.
    WaitResult* result;
};

WaitList::WaitList(std::mutex& mutex)
    : m_mutex(mutex)
{
}

WaitList::~WaitList() = default;

bool WaitList::empty() const { return m_waiters.empty(); }

asio::awaitable<WaitResult> WaitList::wait(std::shared_ptr<WaitList> self, std::function<bool()> ready)
{
    {
        std::lock_guard lock(self->m_mutex);
        if (ready())
            co_return WaitResult{.immediate = true};
    }
    WaitResult result;
    auto initiation = [&](auto handler) {
        asio::any_io_executor executor = asio::get_associated_executor(handler);
        Handler erased(std::move(handler));
        std::unique_lock lock(self->m_mutex);
        // The state may have changed between the check above and the suspension.
        if (ready()) {
            result.immediate = true;
            lock.unlock();
            complete(std::move(erased), executor, {});
            return;
        }
        auto id = next_waiter_id.fetch_add(1, std::memory_order_relaxed);
        auto& registry = asio::use_service<WaitRegistry>(asio::query(executor, asio::execution::context));
        // Fetched while erased still holds the handler, which moves into the list below.
        auto slot = erased.get_cancellation_slot();
        if (slot.is_connected())
            slot.assign([list = self, id](asio::cancellation_type) { list->cancel(id); });
        self->m_waiters.push_back(Waiter{id, std::move(erased), executor, &registry, &result});
        registry.add(id, self);
    };
    auto token = asio::as_tuple(asio::use_awaitable);
    auto [ec] = co_await asio::async_initiate<decltype(token), void(error_code)>(initiation, token);
    if (ec)
        throw boost::system::system_error(ec);
    auto state = co_await asio::this_coro::cancellation_state;
    // A cancellation that lands between the wake and the resumption finds no queued waiter, so it
    // shows only in the coroutine's cancellation state.
    result.cancel_requested = state.cancelled() != asio::cancellation_type::none;
    co_return result;
}

bool WaitList::wake_one(std::uint32_t tag)
{
    if (m_waiters.empty())
        return false;
    auto waiter = std::move(m_waiters.front());
    m_waiters.pop_front();
    waiter.registry->remove(waiter.id);
    // Written before the post, so the coroutine reads the tag after resuming without taking the
    // mutex.
    waiter.result->tag = tag;
    complete(std::move(waiter.handler), waiter.executor, {});
    return true;
}

std::size_t WaitList::wake_all(std::uint32_t tag)
{
    std::size_t woken = 0;
    // Ends because the caller holds the mutex, so woken coroutines cannot queue again meanwhile;
    // three waiters give 3.
    while (wake_one(tag))
        ++woken;
    return woken;
}

void WaitList::abort_all()
{
    for (auto& waiter : m_waiters) {
        waiter.registry->remove(waiter.id);
        complete(std::move(waiter.handler), waiter.executor, asio::error::operation_aborted);
    }
    m_waiters.clear();
}

void WaitList::cancel(std::uint64_t id)
{
    std::lock_guard lock(m_mutex);
    for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
        if (it->id != id)
            continue;
        it->registry->remove(id);
        complete(std::move(it->handler), it->executor, asio::error::operation_aborted);
        m_waiters.erase(it);
        // The waiter is already erased, so the callback sees only those remaining. It must not
        // lock the mutex, which is held here.
        if (m_on_cancel)
            m_on_cancel();
        return;
    }
}

void WaitList::abandon(std::uint64_t id)
{
    // Boost 1.81's any_completion_handler move assignment wraps the handler in itself
    // forever; moving into a fresh object works. Use plain assignment once on 1.82 or later.
    std::optional<Handler> dropped;
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_waiters.begin(); it != m_waiters.end(); ++it) {
            if (it->id == id) {
                dropped.emplace(std::move(it->handler));
                // No registry removal is needed: shutdown() has already emptied the map.
                m_waiters.erase(it);
                break;
            }
        }
    }
    // Destroying the handler destroys the coroutine frame, outside the lock: the frame's
    // destructors may use this very primitive.
}

void throw_cancelled() { throw boost::system::system_error(asio::error::operation_aborted); }

}
