#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gio/gio.h>

// Asks once which OpenGL renderer the desktop gives, by running the helper program
// parlavo-gl-renderer (installed beside the executable) as a child process: loading a GL
// driver in this process would cost it memory for the rest of its life. The answer, or none
// when the helper fails, says nothing or takes longer than the limit, goes to `done` from the
// GTK main loop; never after the probe is destroyed.
//
// Owned by the shell; built, used and destroyed on the UI thread.
namespace parlavo::shell::gtk {

// Whether `renderer` (a GL_RENDERER string) rasterises on the CPU: Mesa's llvmpipe, softpipe
// and swrast. Drawing a web page through such a GL costs more than drawing it directly.
bool is_software_renderer(std::string_view renderer);

// The helper beside this program's executable; empty when the executable cannot be found.
std::filesystem::path gl_renderer_helper_beside_executable();

class GlRendererProbe {
public:
    using Done = std::function<void(std::optional<std::string> renderer)>;

    GlRendererProbe(std::filesystem::path const& helper, std::chrono::milliseconds limit, Done done);
    ~GlRendererProbe();
    GlRendererProbe(GlRendererProbe const&) = delete;
    GlRendererProbe& operator=(GlRendererProbe const&) = delete;

private:
    struct Run;
    static void on_answer(GObject* process, GAsyncResult* result, gpointer run);
    static gboolean on_limit(gpointer run);
    static void release(gpointer run);

    // Shared with the pending callbacks, which may come after the probe is gone.
    std::shared_ptr<Run> m_run;
};

}
