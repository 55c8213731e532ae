/*
 * Builds the tray icon and its menu, and turns menu clicks into shell calls. Menu items carry
 * fixed ids next to translated labels, so clicks are matched by id and a language change needs a
 * new menu but no new handler. The functions keep no state of their own: they find the icon and
 * the window by name through the links, and relabelling or hiding does nothing until build_tray()
 * has created the icon.
 */
#include "tray/tray.h"

#include <vector>

#include "core/recording_guard.h"
#include "devlog/log.h"
#include "shell/shell.h"
#include "shell/tray_facility.h"
#include "tray/detail/tray_icon_png.h"

namespace parlavo::tray {
namespace {

constexpr std::string_view log_target = "parlavo_lib::tray";
// The tray icon and the window share the text "main" but are looked up separately, one in the tray
// facility and one in the shell.
constexpr std::string_view tray_id = "main";
constexpr std::string_view main_window = "main";
constexpr std::string_view settings_item = "settings";
constexpr std::string_view quit_item = "quit";

std::vector<shell::MenuItem> tray_menu(std::string_view app_language)
{
    auto labels = tray_labels(app_language);
    return {
        shell::MenuItem{.id = std::string(settings_item), .label = std::move(labels.settings)},
        shell::MenuItem{.id = std::string(quit_item), .label = std::move(labels.quit)},
    };
}

AppError shell_error(core::ShellError error) { return core::OtherError{std::move(error.message), {}}; }

}

TrayLabels tray_labels(std::string_view app_language)
{
    // A regional tag such as "pt-BR" does not match and gets the English labels.
    if (app_language == "pt")
        return {.settings = "Configurações", .quit = "Sair"};
    if (app_language == "es")
        return {.settings = "Configuración", .quit = "Salir"};
    return {.settings = "Settings", .quit = "Quit"};
}

Result<void> build_tray(TrayLinks links, std::string_view app_language)
{
    auto const icon = detail::tray_icon_png();
    // The icon specification takes its bytes as a vector, so the built-in array is copied.
    // Decoding beforehand is a check whose image is discarded; it gives a bad icon its own error
    // text before anything is created.
    std::vector<std::uint8_t> png(icon.begin(), icon.end());
    if (auto decoded = links.trays.decode_png_image(png); !decoded.has_value())
        return make_error(core::OtherError{fmt::format("Failed to load tray icon: {}", decoded.error().message), {}});

    // The handler copies the links, but these are references, so the tray facility and the shell
    // must outlive the icon.
    shell::TrayIconSpec spec{
        .id = std::string(tray_id),
        .png = std::move(png),
        .tooltip = "Parlavo",
        .menu = tray_menu(app_language),
        .on_menu = [links](std::string const& item_id) { on_tray_menu_event(links, item_id); },
    };
    if (auto created = links.trays.create_tray_icon(std::move(spec)); !created.has_value())
        return make_error(shell_error(std::move(created).error()));
    return {};
}

void update_tray_language(TrayLinks links, std::string_view app_language)
{
    // The icon is created once at start-up; without it there is nothing to relabel.
    if (!links.trays.has_tray(tray_id))
        return;
    auto const set = links.trays.set_tray_menu(tray_id, tray_menu(app_language));
    if (!set.has_value())
        PLOG_ERROR(log_target, "Failed to set tray menu: {}", set.error().message);
}

void on_tray_menu_event(TrayLinks links, std::string_view item_id)
{
    // Tested before the recording guard, so Quit works during a dictation too.
    if (item_id == quit_item) {
        links.shell.exit_app(0);
        return;
    }
    // While a dictation records or injects, the main window would take the focus from the
    // target; the click is dropped rather than kept for later.
    if (item_id == settings_item && core::recording_guard_state() == core::RecordingGuardState::Idle)
        show_settings_window(links.shell);
}

void show_settings_window(shell::Shell& shell)
{
    if (!shell.has_window(main_window)) {
        PLOG_ERROR(log_target, "Settings window not found");
        return;
    }
    // Each step is worth trying even when the one before failed: a window that cannot be
    // un-minimised may still come to the front.
    (void)shell.show_window(main_window);
    (void)shell.window_unminimize(main_window);
    (void)shell.focus_window(main_window);
}

bool tray_visible_for(settings::SystemSettings const& system_settings)
{
    // Hidden in one case of four: bar off and dock on. With both off the second half is true and
    // the icon stays.
    return system_settings.show_bar || !system_settings.show_in_dock;
}

void apply_tray_visibility(TrayLinks links, settings::SystemSettings const& system_settings)
{
    // Comes before the check for the icon, so the warning is logged even when there is no icon to
    // keep.
    if (!system_settings.show_bar && !system_settings.show_in_dock)
        PLOG_WARN(log_target, "Cannot hide both menu bar and dock icon; keeping menu bar visible");
    if (!links.trays.has_tray(tray_id))
        return;
    (void)links.trays.set_tray_visible(tray_id, tray_visible_for(system_settings));
}

}
