#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/result.h"
#include "shell/application_context.h"
#include "shell/gtk/gtk_shell.h"
#include "support/fake_launch_facilities.h"
#include "support/main_context_pump.h"

// A GtkShell on the test display with small pages of our own. The pages report what they see
// by calling the program command "report", which the harness records per window; the other
// program commands answer in the ways a real command can (at once, later from another thread,
// with a failure, with the size of raw bytes).
namespace parlavo::testing {

// Skips the test when there is no display to show windows on.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    do {                                                                                                               \
        if (!std::getenv("DISPLAY"))                                                                                   \
            GTEST_SKIP() << "needs an X display (run under scripts/test-env)";                                         \
    } while (0)

// Saves what the screen shows of `window` as test-output/`name`; the file's path.
std::filesystem::path save_screenshot(GtkWindow* window, char const* name);
// The colour at (x, y) of a saved screenshot, as 0xRRGGBB.
std::uint32_t pixel(std::filesystem::path const& png, int x, int y);
bool mapped(GtkWindow* window);
// The web view a shell window shows.
WebKitWebView* web_view_of(GtkWindow* window);

// Runs `body` as the body of an async function in the page of `view`, as the page's own
// scripts run, and gives what it returns (awaited, as JSON); an error when it threw or did not
// end within `limit`.
Result<nlohmann::json> run_in_page(WebKitWebView* view, std::string const& body,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20));
// Whether the page expression `condition` came to be true within `limit`, checked every 50 ms.
bool page_until(WebKitWebView* view, std::string const& condition,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

struct Report {
    std::string window;
    nlohmann::json value;
};

// The test pages: "/index.html" with a module script, one inline script whose hash the policy
// carries and one changed by a character from a hashed text; "/overlay.html" a small pill.
shell::EmbeddedAssetTable test_pages();
shell::ApplicationContext test_context();

class ShellHarness {
public:
    explicit ShellHarness(shell::ApplicationContext context = test_context());
    ~ShellHarness();

    shell::gtk::GtkShell& shell() { return *m_shell; }
    FakeSystemHandler& system_handler() { return *m_system_handler; }

    // The value the page of `window` reported under `name`, waiting for it within a bound.
    std::optional<nlohmann::json> wait_report(std::string const& window, std::string const& name,
                                              std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::vector<Report> reports(std::string const& name) const;

    WebKitWebView* web_view(std::string const& window) const;
    // Runs `script` in the page of `window`; its effects show up through reports.
    void run_script(std::string const& window, std::string const& script);

private:
    bool handle(shell::CommandCall& call);

    std::shared_ptr<FakeSystemHandler> m_system_handler = std::make_shared<FakeSystemHandler>();
    std::unique_ptr<shell::gtk::GtkShell> m_shell;
    mutable std::mutex m_mutex;
    std::multimap<std::string, Report> m_reports;
    std::vector<std::thread> m_answer_threads;
};

}
