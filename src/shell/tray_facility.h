#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/events.h"

// The desktop's tray (notification area): icons with a tooltip and a menu of plain items.
// The tray logic of the program (tray/) builds on this; the GTK shell implements it with
// the StatusNotifier tray, tests with a fake.
//
// Any thread may call any member: the work is done on the shell's UI thread. The menu
// handler is called on the UI thread.
namespace parlavo::shell {

struct MenuItem {
    std::string id;
    std::string label;
    bool operator==(MenuItem const&) const = default;
};

using MenuHandler = std::function<void(std::string const& item_id)>;

struct TrayIconSpec {
    std::string id;
    // A PNG image, as embedded in the program.
    std::vector<std::uint8_t> png;
    std::string tooltip;
    std::vector<MenuItem> menu;
    MenuHandler on_menu;
};

class TrayFacility {
public:
    virtual ~TrayFacility() = default;

    // Checks that `png` is a PNG image the desktop can show; the error names why not.
    virtual core::ShellResult decode_png_image(std::vector<std::uint8_t> const& png) = 0;
    // Creates a shown icon; fails when an icon with this id exists or the tray refuses it.
    virtual core::ShellResult create_tray_icon(TrayIconSpec spec) = 0;
    virtual bool has_tray(std::string_view id) const = 0;
    // Replaces the icon's menu, shown or hidden; fails when there is no such icon.
    virtual core::ShellResult set_tray_menu(std::string_view id, std::vector<MenuItem> menu) = 0;
    virtual core::ShellResult set_tray_visible(std::string_view id, bool visible) = 0;
};

}
