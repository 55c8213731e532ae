/*
 * Runs HTTP transfers on one thread around a single curl multi handle. Callers reserve a ticket,
 * then start() and cancel() queue commands in m_inbox under m_mutex and wake the thread. Its loop
 * applies the commands, lets curl work, hands finished results to their sinks and sleeps until
 * there is more to do. m_transfers belongs to that thread until the destructor has joined it, so
 * it needs no lock.
 */
#include "net/detail/curl_multi.h"

#include <pthread.h>

#include "devlog/log.h"

namespace parlavo::net::detail {
namespace {

constexpr std::string_view curl_multi_log_target = "parlavo_lib::net::http";

// curl's own timers and `curl_multi_wakeup` end a wait early; this only bounds an idle one.
constexpr int idle_wait_ms = 10'000;

}

HttpResult<CurlMulti*> CurlMulti::instance()
{
    // Built on first use and destroyed at exit, after the objects built later (the clients).
    static CurlMulti driver;
    // The driver is built only once, so a failed start is final and later calls get this same
    // error.
    if (!driver.m_multi)
        return tl::unexpected(HttpError(HttpError::Kind::Unavailable, "HTTP client unavailable: curl could not start"));
    return &driver;
}

CurlMulti::CurlMulti()
{
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        return;
    m_multi = curl_multi_init();
    if (!m_multi)
        return;
    // The thread starts last because run() uses m_multi at once. A null m_multi marks a failed
    // start, for which the destructor has nothing to stop.
    m_thread = std::thread([this] { run(); });
}

CurlMulti::~CurlMulti()
{
    if (!m_multi)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The flag is set before the wakeup, so the woken thread sees it. After the join, m_transfers
    // and m_inbox can be used without the lock.
    curl_multi_wakeup(m_multi);
    m_thread.join();
    // At exit the executors these answers would go to are mostly gone already; the sinks
    // keep such answers aside rather than resume their tasks into freed memory.
    for (auto& [id, active] : m_transfers) {
        // curl requires an easy handle to leave the multi handle before either is cleaned up, so
        // m_transfers is cleared after this loop and m_multi goes last.
        curl_multi_remove_handle(m_multi, active.transfer->easy());
        active.sink->complete(tl::unexpected(HttpError::cancelled()));
    }
    m_transfers.clear();
    for (auto& command : m_inbox)
        if (auto* start = std::get_if<Start>(&command))
            start->sink->complete(tl::unexpected(HttpError::cancelled()));
    curl_multi_cleanup(m_multi);
}

CurlMulti::Ticket CurlMulti::reserve() { return {m_next_id++, std::make_shared<std::atomic<bool>>(false)}; }

void CurlMulti::start(Ticket const& ticket, HttpRequest request, HttpClientOptions options,
                      std::unique_ptr<CompletionSink> sink)
{
    post(Start{ticket, std::move(request), std::move(options), std::move(sink)});
}

void CurlMulti::cancel(Ticket const& ticket)
{
    // Both steps are needed: the flag stops a start not yet applied, even one queued after this
    // cancel, and the command ends a transfer already running.
    ticket.cancelled->store(true);
    post(Cancel{ticket.id});
}

void CurlMulti::post(Command command)
{
    {
        std::lock_guard lock(m_mutex);
        m_inbox.push_back(std::move(command));
    }
    // A wakeup sent while the thread is not waiting makes its next poll return at once, so a
    // command queued between two waits is not left for the timeout.
    curl_multi_wakeup(m_multi);
}

void CurlMulti::run()
{
    pthread_setname_np(pthread_self(), "http");
    for (;;) {
        if (!apply_commands())
            return;

        int running = 0;
        if (auto const code = curl_multi_perform(m_multi, &running); code != CURLM_OK)
            PLOG_WARN(curl_multi_log_target, "HTTP driver: {}", error_from_multi_code(code));
        // Must precede the wait, or a finished answer could sit until the poll ends.
        collect_finished();
        curl_multi_poll(m_multi, nullptr, 0, idle_wait_ms, nullptr);
    }
}

bool CurlMulti::apply_commands()
{
    // Commands die here, before the wait: a sink still alive would keep its executor's
    // work count up while the thread sleeps.
    std::deque<Command> commands;
    {
        std::lock_guard lock(m_mutex);
        // Returning before the swap leaves queued commands in m_inbox, where the destructor
        // answers their sinks.
        if (m_stopping)
            return false;
        // Commands are applied after the lock is released, so a sink that posts a new command does
        // not deadlock.
        commands.swap(m_inbox);
    }
    for (auto& command : commands)
        std::visit([this](auto& c) { apply(c); }, command);
    return true;
}

void CurlMulti::apply(Start& start)
{
    if (start.ticket.cancelled->load()) {
        start.sink->complete(tl::unexpected(HttpError::cancelled()));
        return;
    }
    auto transfer = CurlTransfer::create(std::move(start.request), start.options);
    if (!transfer.has_value()) {
        start.sink->complete(tl::unexpected(std::move(transfer).error()));
        return;
    }
    if (auto const code = curl_multi_add_handle(m_multi, (*transfer)->easy()); code != CURLM_OK) {
        start.sink->complete(tl::unexpected(error_from_multi_code(code)));
        return;
    }
    // From here finish() or the destructor answers the sink; the failures above answer it
    // directly.
    m_transfers.emplace(start.ticket.id, Active{std::move(*transfer), std::move(start.sink)});
    m_active = m_transfers.size();
}

void CurlMulti::apply(Cancel const& cancel)
{
    // An id not found has already ended or has not been started, so there is nothing to answer
    // here.
    if (m_transfers.contains(cancel.id))
        finish(cancel.id, tl::unexpected(HttpError::cancelled()));
}

void CurlMulti::collect_finished()
{
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(m_multi, &queued)) {
        if (message->msg != CURLMSG_DONE)
            continue;
        CurlTransfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
        // Copied now because removing the handle in finish() invalidates the message.
        auto const code = message->data.result;
        for (auto& [id, active] : m_transfers) {
            if (active.transfer.get() == transfer) {
                auto result = transfer->finish(code);
                finish(id, std::move(result));
                // finish() has taken the entry out of the map, so `id`, `active` and the loop's
                // iterator must not be used again.
                break;
            }
        }
    }
}

void CurlMulti::finish(TransferId id, HttpResult<HttpResponse> result)
{
    // The extracted node keeps transfer and sink alive to the end of this function, while the map
    // and m_active are already up to date when the sink is called.
    auto node = m_transfers.extract(id);
    curl_multi_remove_handle(m_multi, node.mapped().transfer->easy());
    m_active = m_transfers.size();
    node.mapped().sink->complete(std::move(result));
}

}
