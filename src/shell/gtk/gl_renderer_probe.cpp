/*
 * Runs the helper asynchronously and lets its output compete with a time limit. Whichever of
 * on_answer and on_limit comes first reports through Run::finish, and the later one finds the run
 * already answered. Each pending callback holds its own heap-allocated shared_ptr to the Run, so
 * the Run lasts until the final one is released, even after the probe is gone. Destroying the
 * probe silences the run before it stops the helper.
 */
#include "shell/gtk/gl_renderer_probe.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "devlog/log.h"
#include "platform/linux/helper_process.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view gl_renderer_probe_log_target = "parlavo_lib::shell::gl_renderer";
constexpr std::string_view helper_file_name = "parlavo-gl-renderer";

std::string lower(std::string_view text)
{
    std::string result(text);
    // The unsigned char parameter keeps bytes above 127 from reaching std::tolower as negative
    // values, for which it is undefined.
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return std::tolower(c); });
    return result;
}

}

bool is_software_renderer(std::string_view renderer)
{
    // Mesa names its classic software driver "Software Rasterizer" and the others by name.
    constexpr std::array<std::string_view, 4> software{"llvmpipe", "softpipe", "swrast", "software rasterizer"};
    auto const name = lower(renderer);
    // A substring match, so text around the driver's name does not matter: "Software Rasterizer"
    // is lowered and matches the fourth entry. An empty name matches none.
    return std::ranges::any_of(software, [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

std::filesystem::path gl_renderer_helper_beside_executable()
{
    return platform::linux::helper_beside_executable(helper_file_name);
}

// One run of the helper, shared by the probe and the callbacks still pending; the probe only
// clears `done` when it goes first.
struct GlRendererProbe::Run {
    Done done;
    GSubprocess* process = nullptr;
    GCancellable* cancellable = g_cancellable_new();
    guint limit_source = 0;
    bool answered = false;

    ~Run()
    {
        if (process)
            g_object_unref(process);
        g_object_unref(cancellable);
    }

    // Only the first call counts. The flag is set before `done` runs, so a call made from inside
    // it returns at once.
    void finish(std::optional<std::string> renderer)
    {
        if (answered)
            return;
        answered = true;
        // Removing the source also frees its shared_ptr through release, so the caller must hold
        // another one.
        if (limit_source != 0) {
            g_source_remove(limit_source);
            limit_source = 0;
        }
        if (done)
            done(std::move(renderer));
    }

    // Ends the helper if it still runs; its answer's callback then comes cancelled.
    void stop()
    {
        if (!process)
            return;
        g_cancellable_cancel(cancellable);
        g_subprocess_force_exit(process);
    }
};

GlRendererProbe::GlRendererProbe(std::filesystem::path const& helper, std::chrono::milliseconds limit, Done done)
    : m_run(std::make_shared<Run>())
{
    m_run->done = std::move(done);
    std::string const path = helper.string();
    GError* error = nullptr;
    // An empty path leaves both process and error null, which the warning below reports as "not
    // found".
    if (!path.empty()) {
        std::array<char const*, 2> argv{path.c_str(), nullptr};
        m_run->process = g_subprocess_newv(
            argv.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE),
            &error);
    }
    if (!m_run->process) {
        PLOG_WARN(gl_renderer_probe_log_target, "Cannot start {}: {}",
                  path.empty() ? std::string(helper_file_name) : path, error ? error->message : "not found");
        if (error)
            g_error_free(error);
        // Answered from the loop, as a run that started would be.
        m_run->limit_source = g_idle_add_full(G_PRIORITY_DEFAULT, &GlRendererProbe::on_limit,
                                              new std::shared_ptr<Run>(m_run), &GlRendererProbe::release);
        return;
    }
    // An async callback has no destroy notify, so on_answer frees this copy itself; the sources
    // free theirs through release.
    g_subprocess_communicate_utf8_async(m_run->process, nullptr, m_run->cancellable, &GlRendererProbe::on_answer,
                                        new std::shared_ptr<Run>(m_run));
    m_run->limit_source =
        g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()), &GlRendererProbe::on_limit,
                           new std::shared_ptr<Run>(m_run), &GlRendererProbe::release);
}

GlRendererProbe::~GlRendererProbe()
{
    // Cleared first, so that finish only marks the run answered and removes the pending source.
    m_run->done = nullptr;
    m_run->finish(std::nullopt);
    m_run->stop();
}

void GlRendererProbe::release(gpointer run) { delete static_cast<std::shared_ptr<Run>*>(run); }

void GlRendererProbe::on_answer(GObject* process, GAsyncResult* result, gpointer data)
{
    // Copied before the release, which may otherwise drop the last reference while the Run is
    // still in use.
    auto const run = *static_cast<std::shared_ptr<Run>*>(data);
    release(data);
    char* out = nullptr;
    char* err = nullptr;
    GError* error = nullptr;
    bool const read = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(process), result, &out, &err, &error);
    std::optional<std::string> renderer;
    if (!read) {
        // Cancellation comes from stop(), after the limit or the probe's end, and is no news.
        if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED))
            PLOG_WARN(gl_renderer_probe_log_target, "No answer from the GL renderer helper: {}", error->message);
    } else if (!g_subprocess_get_if_exited(run->process) || g_subprocess_get_exit_status(run->process) != 0) {
        // A helper that was killed or exited non-zero gives no renderer; its error output only
        // explains why in the log.
        std::string why = err ? err : "";
        while (!why.empty() && std::isspace(static_cast<unsigned char>(why.back())))
            why.pop_back();
        PLOG_INFO(gl_renderer_probe_log_target, "No GL renderer: {}", why.empty() ? "the helper failed" : why);
    } else {
        std::string name = out ? out : "";
        // Only the first line counts: "llvmpipe\n" gives "llvmpipe", while a lone newline gives no
        // renderer.
        if (auto const end = name.find('\n'); end != std::string::npos)
            name.resize(end);
        if (!name.empty())
            renderer = std::move(name);
    }
    g_free(out);
    g_free(err);
    if (error)
        g_error_free(error);
    run->finish(std::move(renderer));
}

gboolean GlRendererProbe::on_limit(gpointer data)
{
    // Also reached from the idle source after a failed start, where process is null and no timeout
    // is logged.
    auto const run = *static_cast<std::shared_ptr<Run>*>(data);
    // The source ends with this call; finish must not remove it again.
    run->limit_source = 0;
    if (run->process)
        PLOG_WARN(gl_renderer_probe_log_target, "The GL renderer helper did not answer in time");
    run->finish(std::nullopt);
    run->stop();
    return G_SOURCE_REMOVE;
}

}
