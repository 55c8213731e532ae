#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "settings/records.h"

namespace parlavo::shell {
class Shell;
class TrayFacility;
}

// The program's tray icon "main": the application's presence while its main window is
// hidden, with a two-item menu (Settings brings the main window back, Quit ends the process)
// in the interface language of the settings.
//
// Threads: build_tray and on_tray_menu_event run on the shell's UI thread; the others may be
// called from any thread (the tray facility and the shell hand the work to the UI thread).
namespace parlavo::tray {

struct TrayLinks {
    shell::TrayFacility& trays;
    shell::Shell& shell;
};

struct TrayLabels {
    std::string settings;
    std::string quit;
    bool operator==(TrayLabels const&) const = default;
};

// "pt" Portuguese, "es" Spanish, anything else English; compared whole and case-sensitively.
TrayLabels tray_labels(std::string_view app_language);

// Creates the icon with its menu in `app_language`. Start-up fails on an error.
Result<void> build_tray(TrayLinks links, std::string_view app_language);
// Puts a menu in `app_language` on the existing icon; errors are logged.
void update_tray_language(TrayLinks links, std::string_view app_language);
void on_tray_menu_event(TrayLinks links, std::string_view item_id);
// Shows, un-minimises and focuses the main window; failures of each step are dropped.
void show_settings_window(shell::Shell& shell);

// Whether the icon is shown for these settings: shown unless the bar is off while the dock
// icon is on (both off would leave no way back, and keeps the icon with a warning).
bool tray_visible_for(settings::SystemSettings const& system_settings);
// Shows or hides the icon "main" as tray_visible_for says; a missing icon or a failure is
// ignored.
void apply_tray_visibility(TrayLinks links, settings::SystemSettings const& system_settings);

}
