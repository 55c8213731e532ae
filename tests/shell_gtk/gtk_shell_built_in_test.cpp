#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "app/overlay_window.h"
#include "shell/built_in_context.h"
#include "shell_gtk/harness/shell_harness.h"
#include "support/result_assertions.h"

namespace parlavo::testing {
namespace {

// The program's own context: its configured window, its pages under their real policy with the
// build's script hashes, its capability set. The main page announces itself once its module has
// asked for the version and emitted "frontend-ready", which it can only do when the policy let
// the module run and the capability let both facility calls through. The test display has no
// GPU: the main window, like the overlay, draws its page without GL from its first load on.
TEST(GtkShellBuiltIn, MainPageStartsUnderTheProgramsOwnPolicyAndGrants)
{
    SKIP_WITHOUT_DISPLAY();
    auto shell =
        shell::gtk::GtkShell::create(shell::build_application_context(), std::make_shared<FakeSystemHandler>());
    ASSERT_OK(shell);
    auto& desktop = **shell;
    desktop.set_gl_renderer_helper_for_testing(PARLAVO_GL_RENDERER_HELPER, std::chrono::seconds(30));
    std::optional<WebKitHardwareAccelerationPolicy> main_at_start;
    auto const on_load = +[](WebKitWebView* loading, WebKitLoadEvent event, gpointer seen) {
        auto& policy = *static_cast<std::optional<WebKitHardwareAccelerationPolicy>*>(seen);
        if (event == WEBKIT_LOAD_STARTED && !policy)
            policy = webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(loading));
    };
    WebKitWebView* main_view = web_view_of(desktop.gtk_window_for_testing("main"));
    g_signal_connect(main_view, "load-changed", G_CALLBACK(on_load), &main_at_start);
    std::vector<std::string> ready;
    desktop.listen_event("frontend-ready", [&](std::string const& payload) { ready.push_back(payload); });
    desktop.set_invoke_handler([](shell::CommandCall&) { return false; });

    EXPECT_EQ(desktop.window_is_visible("main"), false);
    ASSERT_TRUE(pump_until([&] { return !ready.empty(); })) << "the main page did not start";
    EXPECT_EQ(ready, std::vector<std::string>{"null"});
    g_signal_handlers_disconnect_by_data(main_view, &main_at_start);
    ASSERT_TRUE(main_at_start.has_value()) << "the main page started loading before the test could see it";
    EXPECT_EQ(*main_at_start, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    ASSERT_OK(desktop.create_window(app::overlay_window_spec()));
    GtkWindow* main = desktop.gtk_window_for_testing("main");
    GtkWindow* overlay = desktop.gtk_window_for_testing("recording-overlay");
    auto* overlay_view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(overlay)));
    ASSERT_TRUE(pump_until([&] { return !webkit_web_view_is_loading(overlay_view); }));
    pump_for(std::chrono::milliseconds(500));
    ASSERT_OK(desktop.show_window("main"));
    ASSERT_OK(desktop.show_window("recording-overlay"));
    ASSERT_OK(desktop.window_set_position("recording-overlay", {891, 1000}));
    ASSERT_OK(desktop.emit_event("pipeline-state-changed", "Recording"));
    ASSERT_TRUE(pump_until([&] { return mapped(main) && mapped(overlay); }));
    pump_for(std::chrono::seconds(1));
    EXPECT_TRUE(std::filesystem::exists(save_screenshot(main, "built-in-main-window.png")));
    EXPECT_TRUE(std::filesystem::exists(save_screenshot(overlay, "built-in-recording-overlay.png")));
}

}
}
