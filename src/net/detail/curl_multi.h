#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <variant>

#include <curl/curl.h>

#include "net/detail/curl_transfer.h"

// The process's one curl multi handle and the "http" thread that drives it. Any thread
// starts and cancels transfers; the HTTP thread alone touches curl handles and hands each
// outcome to its sink. Sharing one multi handle lets requests of every client reuse
// connections. It lives until the process exits.
namespace parlavo::net::detail {

// Receives the outcome of one transfer, exactly once, on the HTTP thread (at exit, on the
// thread that destroys the driver).
class CompletionSink {
public:
    virtual ~CompletionSink() = default;
    virtual void complete(HttpResult<HttpResponse> result) = 0;
};

class CurlMulti {
public:
    using TransferId = std::uint64_t;

    // Names a transfer before it starts, so that a cancellation can be armed first and a
    // cancellation that overtakes the start still stops it.
    struct Ticket {
        TransferId id = 0;
        std::shared_ptr<std::atomic<bool>> cancelled;
    };

    // The driver, started on first use; an error when curl could not be set up.
    static HttpResult<CurlMulti*> instance();

    Ticket reserve();
    // Queues the request; its outcome goes to `sink`. Any thread.
    void start(Ticket const& ticket, HttpRequest request, HttpClientOptions options,
               std::unique_ptr<CompletionSink> sink);
    // Stops the transfer at once and completes it as cancelled; nothing when it is done
    // already. Any thread.
    void cancel(Ticket const& ticket);

    // Transfers currently held by curl.
    std::size_t active_transfers() const { return m_active.load(); }

private:
    struct Start {
        Ticket ticket;
        HttpRequest request;
        HttpClientOptions options;
        std::unique_ptr<CompletionSink> sink;
    };
    struct Cancel {
        TransferId id;
    };
    using Command = std::variant<Start, Cancel>;

    struct Active {
        std::unique_ptr<CurlTransfer> transfer;
        std::unique_ptr<CompletionSink> sink;
    };

    CurlMulti();
    ~CurlMulti();

    void post(Command command);
    void run();
    // False once the driver is stopping.
    bool apply_commands();
    void apply(Start& start);
    void apply(Cancel const& cancel);
    void collect_finished();
    void finish(TransferId id, HttpResult<HttpResponse> result);

    CURLM* m_multi = nullptr;
    std::atomic<TransferId> m_next_id{1};
    std::atomic<std::size_t> m_active{0};

    std::mutex m_mutex;
    std::deque<Command> m_inbox;
    bool m_stopping = false;

    // HTTP thread only.
    std::unordered_map<TransferId, Active> m_transfers;

    std::thread m_thread;
};

}
