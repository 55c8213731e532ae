#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include <gtk/gtk.h>

#include "core/result.h"
#include "shell/gtk/ui_queue.h"
#include "shell/tray_facility.h"

// The tray on the desktop's StatusNotifier host, through libayatana-appindicator. The
// indicator names its icon by file name within a theme folder, so each icon's PNG is written
// to a private folder under the user's runtime directory that lives as long as the tray.
// Without a StatusNotifier watcher on the session bus an indicator is still created: it waits
// for a watcher to appear (or the library's own fallback takes over) and counts as existing.
//
// Built on the UI thread after GTK is initialised (the shell does that). Any thread may call
// the members: the GTK work is done on the UI thread, and the answers come from
// the state kept here. Menu handlers run on the UI thread.
namespace parlavo::shell::gtk {

class AppIndicatorTray final : public TrayFacility {
public:
    // Fails when the private icon folder cannot be made.
    static Result<std::unique_ptr<AppIndicatorTray>> create();
    ~AppIndicatorTray() override;

    core::ShellResult decode_png_image(std::vector<std::uint8_t> const& png) override;
    core::ShellResult create_tray_icon(TrayIconSpec spec) override;
    bool has_tray(std::string_view id) const override;
    core::ShellResult set_tray_menu(std::string_view id, std::vector<MenuItem> menu) override;
    core::ShellResult set_tray_visible(std::string_view id, bool visible) override;

    // UI thread; for tests that look at the indicator itself.
    bool is_active_for_testing(std::string_view id) const;
    GtkMenu* menu_for_testing(std::string_view id) const;
    std::filesystem::path const& icon_folder_for_testing() const { return m_icon_folder; }

private:
    struct Icon;

    explicit AppIndicatorTray(std::filesystem::path icon_folder);

    // Runs `fn` on the UI thread, after what other threads handed over before.
    void on_ui_thread(std::function<void()> fn);
    void build_menu(Icon& icon, std::vector<MenuItem> const& items);

    UiQueue m_queue;
    std::filesystem::path const m_icon_folder;

    // Which icons exist, from any thread.
    mutable std::mutex m_mutex;
    std::map<std::string, bool, std::less<>> m_known;
    int m_next_file = 0;

    // UI thread.
    std::map<std::string, std::unique_ptr<Icon>, std::less<>> m_icons;
};

}
