/*
 * Wraps one injection in a job that owns its text, target and reply sender, posts it to the
 * injector thread and suspends until the reply arrives. The caller gets the injection's own
 * result, or an injection error when the post is refused or the channel closes without a reply.
 */
#include "injection/run_injection.h"

#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "devlog/log.h"
#include "runtime/oneshot.h"
#include "text/debug_form.h"
#include "transcription/duration_text.h"

namespace parlavo::injection {
namespace {

constexpr char const* run_injection_log_target = "parlavo_lib::pipeline::orchestrator";

// A hand-over slower than this is flagged in the log.
constexpr auto slow_hand_over = std::chrono::milliseconds(100);

}

runtime::asio::awaitable<Result<void>> run_injection(InjectorThread& thread, Injector& injector, std::string text,
                                                     std::optional<std::string> target)
{
    PLOG_INFO(run_injection_log_target, "[DIAG-08] run_injection: text_len={}, bundle_id={}", text.size(),
              text::debug_optional(target));
    auto [reply, answer] = runtime::make_oneshot<Result<void>>();
    auto& clock = thread.clock();
    auto const posted_at = clock.monotonic_now();
    // std::function needs a copyable job, hence the shared reply; the job holds its only
    // owner, so a job dropped unanswered closes the channel.
    auto job = [&injector, &clock, posted_at,
                sender = std::make_shared<runtime::OneshotSender<Result<void>>>(std::move(reply)),
                text = std::move(text), target = std::move(target)] {
        // Covers the wait behind earlier jobs: 250 ms is marked SLOW, exactly 100 ms is not.
        auto const latency = clock.monotonic_now() - posted_at;
        PLOG_INFO(run_injection_log_target, "[DIAG-09] main-thread closure: scheduling_latency={}{}",
                  transcription::duration_text(latency), latency > slow_hand_over ? " SLOW!" : "");
        sender->send(injector.inject_text(text, target));
    };
    if (auto posted = thread.post(std::move(job)); !posted.has_value()) {
        co_return make_error(
            AppError::injection(fmt::format("Failed to schedule injection on main thread: {}", posted.error())));
    }
    // Empty when the sender was destroyed unused: stop dropped the queued job, or inject_text
    // threw, run_guarded caught it and the worker then released the job.
    auto outcome = co_await answer.receive();
    if (!outcome)
        co_return make_error(AppError::injection("Injection channel closed"));
    co_return std::move(*outcome);
}

}
