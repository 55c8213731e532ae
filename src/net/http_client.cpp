#include "net/http_client.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "net/detail/context_watch.h"
#include "net/detail/curl_multi.h"

namespace parlavo::net {
namespace {

namespace asio = boost::asio;
using detail::CurlMulti;

// Requests whose answer has not yet been handed to its executor, counted from the moment
// the request is made (not when the HTTP thread picks it up), so that a count of 0 means
// no request can still post to an executor that its owner is about to destroy.
std::atomic<std::size_t> unanswered_requests{0};

// Answers whose executor's context is gone. They can be neither delivered nor destroyed
// (destroying an awaiting coroutine posts its unwinding to that executor), so they stay
// here until exit; the list is never freed, which leak checks see as reachable.
template <typename T> void keep_until_exit(T value)
{
    static std::mutex mutex;
    static auto* const kept = new std::vector<void const*>;
    auto const* held = new T(std::move(value));
    std::lock_guard lock(mutex);
    kept->push_back(held);
}

// Carries the awaiting handler across to the HTTP thread and back to its own executor,
// keeping that executor's work count up meanwhile.
//
// The moment the handler has run, the executor's owner may stop and destroy its context, and
// an owner may destroy it with the request still out. The context's watch covers both: its
// shutdown waits while an answer is being posted, and an answer that finds it closed is kept
// aside, so the HTTP thread never touches a context after its shutdown.
template <typename Handler> class HandlerSink final : public detail::CompletionSink {
public:
    explicit HandlerSink(Handler handler)
        : m_work(asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked))
        , m_watch(detail::ContextWatch::of(asio::query(*m_work, asio::execution::context)))
        , m_handler(std::move(handler))
    {
        ++unanswered_requests;
    }

    ~HandlerSink() override
    {
        if (m_work.has_value())
            --unanswered_requests;
    }

    void complete(HttpResult<HttpResponse> result) override
    {
        std::lock_guard lock(m_watch->mutex);
        if (m_watch->open) {
            auto const poster = asio::prefer(*m_work, asio::execution::outstanding_work.untracked);
            asio::post(poster, [handler = std::move(m_handler), result = std::move(result),
                                work = std::move(*m_work)]() mutable {
                // The slot belongs to the handler's executor, so it is released there.
                asio::get_associated_cancellation_slot(handler).clear();
                std::move(handler)(std::move(result));
            });
        } else {
            keep_until_exit(std::pair{std::move(m_handler), std::move(*m_work)});
        }
        m_work.reset();
        --unanswered_requests;
    }

private:
    using WorkExecutor = std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                                            asio::execution::outstanding_work.tracked))>;
    std::optional<WorkExecutor> m_work;
    std::shared_ptr<detail::ContextWatch::State> m_watch;
    Handler m_handler;
};

struct CancelTransfer {
    CurlMulti* driver;
    CurlMulti::Ticket ticket;

    void operator()(asio::cancellation_type type) const
    {
        if (type != asio::cancellation_type::none)
            driver->cancel(ticket);
    }
};

struct InitiateSend {
    template <typename Handler> void operator()(Handler handler, HttpRequest request, HttpClientOptions options) const
    {
        auto driver = CurlMulti::instance();
        if (!driver.has_value()) {
            HandlerSink<Handler>(std::move(handler)).complete(tl::unexpected(driver.error()));
            return;
        }
        // Armed before the start: once started, the completion may clear the slot on
        // another thread of the handler's executor.
        auto const ticket = (*driver)->reserve();
        auto slot = asio::get_associated_cancellation_slot(handler);
        if (slot.is_connected())
            slot.template emplace<CancelTransfer>(*driver, ticket);
        (*driver)->start(ticket, std::move(request), std::move(options),
                         std::make_unique<HandlerSink<Handler>>(std::move(handler)));
    }
};

}

Result<HttpClient> HttpClient::create(HttpClientOptions options)
{
    if (options.timeout <= std::chrono::milliseconds::zero())
        return make_error(core::OtherError{"HTTP client time limit must be positive", {}});
    auto driver = CurlMulti::instance();
    if (!driver.has_value())
        return make_error(driver.error().to_app_error());
    return HttpClient(std::move(options));
}

HttpClient HttpClient::default_client() { return HttpClient(HttpClientOptions{}); }

asio::awaitable<HttpResult<HttpResponse>> HttpClient::send(HttpRequest request) const
{
    return asio::async_initiate<asio::use_awaitable_t<> const, void(HttpResult<HttpResponse>)>(
        InitiateSend{}, asio::use_awaitable, std::move(request), m_options);
}

std::size_t HttpClient::active_requests_for_testing() { return unanswered_requests.load(); }

}
