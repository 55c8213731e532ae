/*
 * Runs the GTK shell on an X display with the harness's test pages and checks what comes out at
 * the far end: X properties, screen pixels, page reports, log lines and child processes. The test
 * thread is also the UI thread, so windows, pages and posted work move on only while the main loop
 * turns, inside the pump functions or run(). That is why checks that depend on the window manager
 * or on a page wait for a condition first. Tests that need a window make a new ShellHarness, one
 * per case where they loop over cases, so labels, handlers and reports do not carry over.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/overlay_window.h"
#include "shell_gtk/harness/shell_harness.h"
#include "shell/gtk/gl_renderer_probe.h"
#include "support/log_capture.h"
#include "support/result_assertions.h"
#include "support/temp_dir.h"

// After gtest: Xlib's macros (None, Bool, Status) break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace parlavo::testing {
namespace {

using nlohmann::json;

// Where the window's content is on the screen, and its size.
struct Geometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Needs a realized window, since gtk_widget_get_window gives null before that. The origin is in
// root window coordinates and leaves out the frame a window manager adds, so it belongs to the
// same rectangle as width and height.
Geometry geometry(GtkWindow* window)
{
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    Geometry result{.width = gdk_window_get_width(gdk), .height = gdk_window_get_height(gdk)};
    gdk_window_get_origin(gdk, &result.x, &result.y);
    return result;
}

// Works only on GDK's X11 backend and once the window is realized; before that there is no X
// window to name.
Window xid(GtkWindow* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(GTK_WIDGET(window))); }

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

// Reads a property made of 32-bit items, such as atoms, numbers or window ids. A property that is
// absent, has another format or cannot be read gives an empty list, so callers compare with a full
// expected list or check the size before they index.
std::vector<unsigned long> long_property(Window window, char const* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    Atom const property = XInternAtom(xdisplay(), name, False);
    // The length 64 counts 32-bit units, so at most 64 items come back. For an absent property the
    // call still succeeds, with format 0, which is why the format is tested as well.
    if (XGetWindowProperty(xdisplay(), window, property, 0, 64, False, AnyPropertyType, &type, &format, &count,
                           &remaining, &data)
            == Success
        && data && format == 32) {
        // Xlib hands format 32 data over as an array of long, 8 bytes each on 64-bit Linux,
        // although the items have 32 bits. Reading them as 32-bit integers would give wrong values
        // there.
        auto const* longs = reinterpret_cast<unsigned long const*>(data);
        values.assign(longs, longs + count);
    }
    // The buffer can be set even when the branch above was not taken, for instance for a property
    // of another format, so it is freed here.
    if (data)
        XFree(data);
    return values;
}

// The X server gives out atom numbers at run time, so the states are compared by name. A window
// without the property gives an empty set.
std::set<std::string> state_atoms(Window window)
{
    std::set<std::string> names;
    for (auto atom : long_property(window, "_NET_WM_STATE")) {
        char* name = XGetAtomName(xdisplay(), atom);
        names.insert(name);
        XFree(name);
    }
    return names;
}

TEST(GtkShellWindows, MainWindowStartsHiddenCentredAndKeepsItsMinimumSize)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto& shell = harness.shell();
    GtkWindow* main = shell.gtk_window_for_testing("main");
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(shell.has_window("main"));
    EXPECT_EQ(shell.window_is_visible("main"), false);
    // The page reports that it listens while its window is still hidden, so loading does not wait
    // for the window to be shown.
    ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(main)));

    ASSERT_OK(shell.show_window("main"));
    // The shell answers true as soon as show_window returns, while the window reaches the screen
    // only after the loop has run; hence the wait for the mapping below.
    EXPECT_EQ(shell.window_is_visible("main"), true);
    ASSERT_TRUE(pump_until([&] { return mapped(main); }));
    // Once mapped, the window may still be moved and sized by the window manager, so the loop runs
    // on before the geometry is read.
    pump_for(std::chrono::milliseconds(500));
    EXPECT_STREQ(gtk_window_get_title(main), "Parlavo");
    Geometry const size = geometry(main);
    EXPECT_EQ(size.width, 1100);
    EXPECT_EQ(size.height, 800);
    // The centres may lie 40 pixels apart. On a screen 1920 wide the centre is 960, so a window
    // 1100 wide passes with x from 370 to 450.
    EXPECT_NEAR(size.x + size.width / 2, DisplayWidth(xdisplay(), DefaultScreen(xdisplay())) / 2, 40);
    EXPECT_NEAR(size.y + size.height / 2, DisplayHeight(xdisplay(), DefaultScreen(xdisplay())) / 2, 40);

    // The page was drawn: its background fills the window.
    EXPECT_TRUE(pump_until(
        [&] {
            // The point (1090, 790) lies near the bottom right corner, away from the page's text,
            // so it has the colour #1e90ff only if the background reaches that far. A new shot is
            // taken on each try because the first paint may come after the mapping.
            auto const shot = save_screenshot(main, "shell-main-window.png");
            return pixel(shot, size.width - 10, size.height - 10) == 0x1e90ffU;
        },
        std::chrono::seconds(5)));

    // 400 by 300 is below the minimum of 900 by 600 that test_context sets, so the window must
    // stop shrinking there.
    gtk_window_resize(main, 400, 300);
    pump_for(std::chrono::milliseconds(500));
    EXPECT_GE(geometry(main).width, 900);
    EXPECT_GE(geometry(main).height, 600);

    ASSERT_OK(shell.window_hide("main"));
    // The shell's own answer changes with the call; the widget may follow later, so its state is
    // polled.
    EXPECT_EQ(shell.window_is_visible("main"), false);
    EXPECT_TRUE(pump_until([&] { return !gtk_widget_get_visible(GTK_WIDGET(main)); }));
    EXPECT_ERROR(shell.show_window("nowhere"));
    EXPECT_ERROR(shell.window_is_visible("nowhere"));
}

TEST(GtkShellWindows, OverlayFloatsAboveEverythingWithoutTakingTheFocus)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto& shell = harness.shell();
    ASSERT_OK(shell.create_window(app::overlay_window_spec()));
    // A label names one window at a time, so a second window under the same label is refused.
    EXPECT_ERROR(shell.create_window(app::overlay_window_spec()));
    ASSERT_EQ(harness.wait_report("recording-overlay", "overlay-ready"), json(true));
    GtkWindow* overlay = shell.gtk_window_for_testing("recording-overlay");
    EXPECT_FALSE(gtk_widget_get_visible(GTK_WIDGET(overlay)));

    ASSERT_OK(shell.show_window("main"));
    ASSERT_TRUE(pump_until([&] { return mapped(shell.gtk_window_for_testing("main")); }));
    ASSERT_OK(shell.focus_window("main"));
    // From a thread of the program, as the dictation shows the overlay.
    std::thread([&] {
        // The UI thread sits in join() and turns no loop meanwhile, so these calls must return
        // without waiting for it, or the test would hang. window_is_visible must already answer
        // true here, before the window is mapped.
        EXPECT_OK(shell.show_window("recording-overlay"));
        EXPECT_OK(shell.window_set_position("recording-overlay", {100, 900}));
        EXPECT_EQ(shell.window_is_visible("recording-overlay"), true);
    }).join();
    ASSERT_TRUE(pump_until([&] { return mapped(overlay); }));
    Window const window = xid(overlay);
    // The window manager may write its states some time after the mapping. Waiting for one of
    // them, and then a little longer, keeps the checks below from reading a list that is still
    // being filled.
    ASSERT_TRUE(pump_until([&] { return state_atoms(window).contains("_NET_WM_STATE_ABOVE"); }));
    pump_for(std::chrono::milliseconds(500));

    auto const states = state_atoms(window);
    for (char const* state : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER"}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(states.contains(state));
    }
    // On every desktop: the window manager says so with the desktop number 0xFFFFFFFF.
    auto const desktop = long_property(window, "_NET_WM_DESKTOP");
    ASSERT_EQ(desktop.size(), 1U);
    // Where long has 64 bits, the upper half may hold copies of the item's top bit, so only the
    // lower 32 bits are compared.
    EXPECT_EQ(desktop.front() & 0xffffffffUL, 0xffffffffUL);
    // Mapped without taking the focus, and never given it afterwards.
    EXPECT_EQ(long_property(window, "_NET_WM_USER_TIME"), std::vector<unsigned long>{0});
    XWMHints* hints = XGetWMHints(xdisplay(), window);
    ASSERT_NE(hints, nullptr);
    // The input field counts only when flags contains InputHint. Without that flag a window
    // manager is free to assume that the window wants the keyboard.
    EXPECT_TRUE((hints->flags & InputHint) && !hints->input) << "the window manager may give it the focus";
    XFree(hints);
    // Motif hints: flags, functions, decorations; no decorations at all.
    auto const motif = long_property(window, "_MOTIF_WM_HINTS");
    ASSERT_GE(motif.size(), 3U);
    EXPECT_EQ(motif[2], 0UL);
    // The main window was given the focus before the overlay appeared, so the root window must not
    // name the overlay as the active one.
    EXPECT_NE(long_property(DefaultRootWindow(xdisplay()), "_NET_ACTIVE_WINDOW"), std::vector<unsigned long>{window});

    Geometry const placed = geometry(overlay);
    EXPECT_EQ(placed.width, 138);
    EXPECT_EQ(placed.height, 42);
    // The position set from the other thread is that of the content itself: with no decorations
    // there is no frame to shift it.
    EXPECT_EQ(placed.x, 100);
    EXPECT_EQ(placed.y, 900);
    EXPECT_TRUE(pump_until(
        [&] {
            auto const shot = save_screenshot(overlay, "shell-recording-overlay.png");
            // (69, 21) is the middle of the 138 by 42 window, where overlay_page paints #ff6600.
            return pixel(shot, 69, 21) == 0xff6600U;
        },
        std::chrono::seconds(5)));
}

// An empty name counts as not software. This agrees with the overlay test below, where a helper
// that gives no name leaves drawing with GL allowed.
TEST(GlRenderer, SoftwareRenderersAreKnownByName)
{
    struct Case {
        std::string_view renderer;
        bool software;
    };
    Case const cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {"softpipe", true},
        {"Software Rasterizer", true},
        {"swrast", true},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        // Mesa's hardware drivers name the LLVM they compile shaders with too.
        {"AMD Radeon RX 6600 (radeonsi, navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)", false},
        {"NVIDIA GeForce RTX 3060/PCIe/SSE2", false},
        {"", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.renderer);
        EXPECT_EQ(shell::gtk::is_software_renderer(c.renderer), c.software);
    }
}

// A stand-in for the renderer helper: a shell script in `folder` that runs `body`.
std::filesystem::path fake_renderer_helper(std::filesystem::path const& folder, std::string_view name,
                                           std::string_view body)
{
    auto const path = folder / name;
    // The stream is a temporary and closes at the end of this statement. The script is therefore
    // complete before it is started, and Linux would refuse to execute a file that is still open
    // for writing.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

std::string messages(LogCapture const& log)
{
    std::string text;
    for (auto const& record : log.records())
        text += record.message + "\n";
    return text;
}

WebKitHardwareAccelerationPolicy drawing_policy(WebKitWebView* view)
{
    return webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(view));
}

// The overlay's way of drawing is chosen before its page loads: a loaded view switched to
// drawing without GL stopped taking the program's events. The test display has no GPU, so the
// real helper names llvmpipe there. A hardware renderer, no helper, or a helper that does not
// answer within its time leave WebKit's own choice; the page loads and hears events in every
// case, and an overlay made after the answer draws the same way.
TEST(GtkShellWindows, OverlayChoosesHowToDrawBeforeItsPageLoads)
{
    SKIP_WITHOUT_DISPLAY();
    TempDir folder;
    struct Case {
        std::string_view name;
        std::filesystem::path helper;
        // How long the shell waits for the helper's answer before it goes on without one.
        std::chrono::milliseconds limit;
        std::string_view logged;
        // Whether the overlay must end up with the policy NEVER. Of the four cases only llvmpipe,
        // a software renderer, leads there.
        bool without_gl;
    };
    Case const cases[] = {
        {"llvmpipe on the test display", PARLAVO_GL_RENDERER_HELPER, std::chrono::seconds(30), "GL renderer: llvmpipe",
         true},
        {"a hardware renderer",
         fake_renderer_helper(folder.path(), "hardware", "echo 'Mesa Intel(R) UHD Graphics 620 (KBL GT2)'"),
         std::chrono::seconds(30), "GL renderer: Mesa Intel(R) UHD Graphics 620 (KBL GT2)", false},
        {"no helper", "/nonexistent/parlavo-gl-renderer", std::chrono::seconds(30), "GL renderer: none", false},
        {"a helper that never answers", fake_renderer_helper(folder.path(), "stuck", "exec sleep 60"),
         std::chrono::milliseconds(500), "GL renderer: none", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Made before the harness, so that it captures from the shell's creation on and is still
        // there when the shell is destroyed.
        LogCapture log;
        ShellHarness harness;
        auto& shell = harness.shell();
        // Must come before create_window, because the overlay's page waits for the answer of the
        // helper set here.
        shell.set_gl_renderer_helper_for_testing(c.helper, c.limit);
        ASSERT_OK(shell.create_window(app::overlay_window_spec()));
        WebKitWebView* view = harness.web_view("recording-overlay");
        std::optional<WebKitHardwareAccelerationPolicy> at_start;
        // Notes the policy at the first load start only; a later change or a second load does not
        // overwrite it. The plus sign turns the lambda into a plain function pointer, which
        // G_CALLBACK needs, so at_start travels as the user data.
        auto const on_load = +[](WebKitWebView* loading, WebKitLoadEvent event, gpointer seen) {
            auto& policy = *static_cast<std::optional<WebKitHardwareAccelerationPolicy>*>(seen);
            if (event == WEBKIT_LOAD_STARTED && !policy)
                policy = drawing_policy(loading);
        };
        g_signal_connect(view, "load-changed", G_CALLBACK(on_load), &at_start);
        // The page may start only after the helper has answered or run out of time, so that time
        // is added to the wait: 500 ms for the stuck helper gives 20.5 seconds in all.
        ASSERT_EQ(harness.wait_report("recording-overlay", "overlay-ready", c.limit + std::chrono::seconds(20)),
                  json(true));
        // The view outlives at_start, so the handler that points to it is removed as soon as the
        // load has been seen.
        g_signal_handlers_disconnect_by_data(view, &at_start);
        EXPECT_TRUE(log.contains(c.logged)) << "the log says:\n" << messages(log);
        ASSERT_TRUE(at_start.has_value()) << "the page started loading before the test could see it";
        EXPECT_EQ(*at_start == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, c.without_gl);
        // The answer is applied to the overlay alone here: the main window of the test context
        // keeps GL allowed, even in the llvmpipe case.
        EXPECT_NE(drawing_policy(harness.web_view("main")), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

        // The script ends only after listen has resolved, so the listener is in place before
        // "ping" is emitted. An event sent earlier could find nobody listening, and wait_report
        // would run into its limit.
        auto const heard = run_in_page(view, "const ipc = window.__PARLAVO_IPC__;"
                                             "await ipc.listen('ping', (event) => ipc.invoke('report', "
                                             "{name: 'pinged', value: event.payload}));"
                                             "return true;");
        ASSERT_OK(heard);
        ASSERT_OK(shell.emit_event_to("recording-overlay", "ping", json{{"n", 1}}));
        EXPECT_EQ(harness.wait_report("recording-overlay", "pinged"), json({{"n", 1}}));

        // By now the helper has answered or timed out, so the policy can be read right after
        // create_window, without turning the loop.
        auto later = app::overlay_window_spec();
        later.label = "later-overlay";
        ASSERT_OK(shell.create_window(later));
        EXPECT_EQ(drawing_policy(harness.web_view("later-overlay")) == WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER,
                  c.without_gl);
    }
}

TEST(GtkShellWindows, CloseRequestsFollowTheHandlers)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case {
        char const* name;
        // Empty means that no close handler is registered, so the window's closable flag alone
        // decides.
        std::optional<shell::CloseRequest> decision;
        bool closable;
        bool window_remains;
    };
    Case const cases[] = {
        {"a handler keeps the window and hides it", shell::CloseRequest::Prevent, true, true},
        {"a handler lets it close", shell::CloseRequest::Allow, true, false},
        {"no handler: it closes", std::nullopt, true, false},
        {"a window that is not closable stays", std::nullopt, false, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ShellHarness harness;
        auto& shell = harness.shell();
        auto spec = test_context().config.windows.front();
        spec.label = "closing";
        spec.visible = true;
        spec.closable = c.closable;
        ASSERT_OK(shell.create_window(spec));
        int asked = 0;
        if (c.decision) {
            shell.on_close_requested("closing", [&] {
                // Counts the calls, so that a request passed to the handler twice is noticed too.
                // The handler hides the window in both handler cases; the value it returns decides
                // whether the window also goes away.
                ++asked;
                EXPECT_OK(shell.window_hide("closing"));
                return *c.decision;
            });
        }
        // gtk_window_close does nothing for a window that is not realized, and it delivers its
        // request later from the loop. Hence the wait before it and the pumping after it.
        ASSERT_TRUE(pump_until([&] { return mapped(shell.gtk_window_for_testing("closing")); }));
        gtk_window_close(shell.gtk_window_for_testing("closing"));
        // A window that must stay gives no condition to wait for, so the loop turns for a fixed
        // time in which a wrong close would show.
        if (c.window_remains)
            pump_for(std::chrono::milliseconds(300));
        else
            ASSERT_TRUE(pump_until([&] { return !shell.has_window("closing"); }, std::chrono::seconds(5)));
        EXPECT_EQ(asked, c.decision ? 1 : 0);
        EXPECT_EQ(shell.has_window("closing"), c.window_remains);
        EXPECT_EQ(shell.gtk_window_for_testing("closing") != nullptr, c.window_remains);
        // A closed window's label can be used again at once.
        if (!c.window_remains)
            EXPECT_OK(shell.create_window(spec));
        // Whatever is left of the old window's teardown runs now and must not take away the new
        // window that carries the same label. In the other cases the window that was kept must
        // still be there.
        pump_for(std::chrono::milliseconds(300));
        EXPECT_TRUE(shell.has_window("closing"));
    }
}

TEST(GtkShellWindows, PageMissingFromTheTableFailsItsLoad)
{
    SKIP_WITHOUT_DISPLAY();
    auto context = test_context();
    // Not even the main page, so no fallback answers.
    context.assets = shell::EmbeddedAssetTable::from_files({{"/overlay.html", "<p>overlay</p>"}});
    ShellHarness harness(std::move(context));
    std::string failure;
    // Returning FALSE lets WebKit's own handling of the failure go on. The test only copies the
    // message, since the error belongs to the signal's emitter.
    g_signal_connect(harness.web_view("main"), "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, char*, GError* error, gpointer data) {
                         *static_cast<std::string*>(data) = error->message;
                         return FALSE;
                     }),
                     &failure);
    ASSERT_TRUE(pump_until([&] { return !failure.empty(); }));
    EXPECT_EQ(failure, "asset not found: /index.html");
}

TEST(GtkShellWindows, ZoomKeysOnlyWhereTheWindowAllowsThem)
{
    SKIP_WITHOUT_DISPLAY();
    for (bool const enabled : {false, true}) {
        SCOPED_TRACE(enabled ? "zoom keys on" : "zoom keys off");
        auto context = test_context();
        context.config.windows.front().zoom_hotkeys_enabled = enabled;
        ShellHarness harness(std::move(context));
        ASSERT_OK(harness.shell().show_window("main"));
        GtkWindow* main = harness.shell().gtk_window_for_testing("main");
        ASSERT_TRUE(pump_until([&] { return mapped(main); }));

        // Builds the key press by hand and gives it straight to the window, so the test needs
        // neither the focus nor a real keyboard event from the X server.
        GdkEvent* press = gdk_event_new(GDK_KEY_PRESS);
        // gdk_event_free drops a reference to the window, so the event must be given one of its
        // own; otherwise the main window's GDK window would lose one it still needs.
        press->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(main))));
        press->key.state = GDK_CONTROL_MASK;
        press->key.keyval = GDK_KEY_plus;
        gdk_event_set_device(press, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(main), press);
        gdk_event_free(press);
        // gtk_widget_event delivers the press before it returns, so the zoom level can be read at
        // once. It starts at 1.0, and only an enabled zoom key may raise it.
        EXPECT_EQ(webkit_web_view_get_zoom_level(harness.web_view("main")) > 1.0, enabled);
    }
}

TEST(GtkShellLoop, PostedWorkRunsLaterOnTheUiThread)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto& shell = harness.shell();
    auto const ui_thread = std::this_thread::get_id();
    std::vector<std::string> ran;
    // Even when called on the UI thread itself, the work must wait for the loop, so the list is
    // still empty on the next line.
    shell.post_to_ui_thread([&] { ran.push_back("first"); });
    EXPECT_TRUE(ran.empty()) << "posted work ran inside the call";
    std::thread([&] {
        shell.post_to_ui_thread([&] { ran.push_back(std::this_thread::get_id() == ui_thread ? "ui" : "elsewhere"); });
    }).join();
    ASSERT_TRUE(pump_until([&] { return ran.size() == 2; }));
    // The order shows that work runs in the order it was posted, and "ui" that the thread of the
    // poster does not matter.
    EXPECT_EQ(ran, (std::vector<std::string>{"first", "ui"}));
}

TEST(GtkShellLoop, ExitAndRestartEndTheLoopFromAnyThread)
{
    SKIP_WITHOUT_DISPLAY();
    ShellHarness harness;
    auto& shell = harness.shell();
    // Asked before the loop runs, from another thread.
    std::thread([&] { shell.exit_app(3); }).join();
    // The exit request came before the loop began and must be kept, so that run() returns 3
    // instead of waiting for another one.
    EXPECT_EQ(shell.run(), 3);
    EXPECT_FALSE(shell.restart_requested());

    // The delay lets run() enter its loop first, so that this request ends a loop that is already
    // turning.
    std::thread later([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        shell.restart_process();
    });
    // The same shell runs a second time. The earlier exit code must be used up by now, or this
    // call would return 3 at once.
    EXPECT_EQ(shell.run(), 0);
    later.join();
    EXPECT_TRUE(shell.restart_requested());
}

// The processes of ours that WebKit started and that have not ended.
std::vector<std::string> live_web_processes()
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries of /proc that are not processes have no such line, and a process may end during
        // the walk; both are skipped.
        if (!std::getline(stat, line))
            continue;
        auto const close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        // The name stands in parentheses and may itself contain some, hence the search for the
        // last one. In "42 (WebKitWebProces) S 40" they are at 3 and 19, which gives the 15
        // characters from 4 on; the rest, "S 40", starts at 21 with the state and the parent's id.
        std::string const name = line.substr(line.find('(') + 1, close - line.find('(') - 1);
        char state = 0;
        int parent = 0;
        std::istringstream rest(line.substr(close + 2));
        rest >> state >> parent;
        // A process in state Z has ended and only waits to be collected by its parent, so it does
        // not count as live.
        if (parent == getpid() && state != 'Z' && name.starts_with("WebKit"))
            names.push_back(name);
    }
    return names;
}

TEST(GtkShellLoop, WebProcessesEndWithTheShell)
{
    SKIP_WITHOUT_DISPLAY();
    {
        ShellHarness harness;
        ASSERT_EQ(harness.wait_report("main", "listening"), json(true));
        // Without this check the test would also pass if the name filter matched no process at
        // all.
        EXPECT_FALSE(live_web_processes().empty());
    }
    // The harness is gone here, but the processes need a moment to end, so the loop keeps turning
    // while the list is polled.
    bool const ended = pump_until([] { return live_web_processes().empty(); }, std::chrono::seconds(10));
    EXPECT_TRUE(ended) << ::testing::PrintToString(live_web_processes());
}

}
}
