/*
 * Shows tray icons through the AppIndicator library while letting callers work from other threads.
 * The state is split in two: m_known, guarded by m_mutex, records which ids exist and whether they
 * should be visible, so calls can be answered at once; m_icons holds the GTK objects and is used
 * by closures passed to on_ui_thread. An id is registered before its icon is built, so those
 * closures look the icon up again and do nothing if it is absent. Icon images are written as files
 * to a private folder that lasts as long as the tray.
 */
#include "shell/gtk/appindicator_tray.h"

#include <fstream>
#include <system_error>

#include <fmt/format.h>
#include <libayatana-appindicator/app-indicator.h>

#include "devlog/log.h"

namespace parlavo::shell::gtk {

namespace {

constexpr std::string_view appindicator_tray_log_target = "parlavo_lib::shell::tray";

core::ShellError no_icon(std::string_view id) { return core::ShellError{fmt::format("tray icon not found: {}", id)}; }

}

struct AppIndicatorTray::Icon {
    // The data handed to a menu item's "activate" signal. Each one is allocated on its own, so its
    // address stays valid while the vector that owns it grows.
    struct ItemTarget {
        Icon* icon;
        std::string item_id;
    };

    // The menu is destroyed in this body, before the members go, so no menu item can outlive the
    // targets and the handler its signal uses. Destroying takes the widget apart; the unref then
    // gives up the reference taken in build_menu.
    ~Icon()
    {
        g_object_unref(indicator);
        if (menu) {
            gtk_widget_destroy(GTK_WIDGET(menu));
            g_object_unref(menu);
        }
    }

    AppIndicator* indicator = nullptr;
    GtkMenu* menu = nullptr;
    std::vector<std::unique_ptr<ItemTarget>> item_targets;
    MenuHandler on_menu;
};

Result<std::unique_ptr<AppIndicatorTray>> AppIndicatorTray::create()
{
    std::string folder = std::string(g_get_user_runtime_dir()) + "/parlavo-tray-XXXXXX";
    // The call replaces the six X characters in place, so folder holds the real name afterwards.
    // Mode 0700 keeps other users out, and errno is read at once, before another call can change
    // it.
    if (!g_mkdtemp_full(folder.data(), 0700))
        return make_error(core::IoError::from_errno(errno));
    return std::unique_ptr<AppIndicatorTray>(new AppIndicatorTray(folder));
}

AppIndicatorTray::AppIndicatorTray(std::filesystem::path icon_folder)
    : m_icon_folder(std::move(icon_folder))
{
}

AppIndicatorTray::~AppIndicatorTray()
{
    // Closures given to the queue capture this, so the queue is closed before the members they use
    // are torn down. The files go last, after the indicators that name them, and a failed removal
    // is ignored because a destructor has no way to report it.
    m_queue.close();
    m_icons.clear();
    std::error_code ignored;
    std::filesystem::remove_all(m_icon_folder, ignored);
}

core::ShellResult AppIndicatorTray::decode_png_image(std::vector<std::uint8_t> const& png)
{
    if (png.empty())
        return tl::unexpected(core::ShellError{"not a PNG image: no bytes"});
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    // The chain stops at the first failing step. Closing tells the loader that the data is
    // complete, so a truncated image is noticed here, and the pixbuf is only tested for presence:
    // it belongs to the loader and is not released separately.
    bool decoded = loader && gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error)
                   && gdk_pixbuf_loader_close(loader, &error) && gdk_pixbuf_loader_get_pixbuf(loader);
    if (loader && !decoded && !error)
        gdk_pixbuf_loader_close(loader, nullptr);
    // The message is copied before the error that owns it is freed.
    std::string reason = error ? error->message : "the image has no pixels";
    if (error)
        g_error_free(error);
    if (loader)
        g_object_unref(loader);
    if (!decoded)
        return tl::unexpected(core::ShellError{fmt::format("not a PNG image: {}", reason)});
    return {};
}

core::ShellResult AppIndicatorTray::create_tray_icon(TrayIconSpec spec)
{
    // The image is checked before anything is registered or written, so a bad one leaves no trace
    // and its id stays free.
    if (auto decoded = decode_png_image(spec.png); !decoded.has_value())
        return decoded;
    std::string icon_name;
    {
        std::lock_guard lock(m_mutex);
        if (m_known.contains(spec.id))
            return tl::unexpected(core::ShellError{fmt::format("a tray icon with id {} already exists", spec.id)});
        // A fresh file name per icon: the indicator's host caches icons by name.
        icon_name = fmt::format("icon-{}", m_next_file++);
    }
    {
        std::ofstream file(m_icon_folder / (icon_name + ".png"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<char const*>(spec.png.data()), static_cast<std::streamsize>(spec.png.size()));
        // This one test covers opening, writing and flushing, since a stream that failed earlier
        // stays failed. The block closes the file before the UI step uses it.
        if (!file.flush())
            return tl::unexpected(core::ShellError{fmt::format("cannot write the tray icon {}", spec.id)});
    }
    {
        std::lock_guard lock(m_mutex);
        // The lock was released while the file was written, so another thread may have registered
        // the same id since the first check. The emplace decides: of two such calls one succeeds
        // and the other reports the duplicate.
        if (!m_known.emplace(spec.id, true).second)
            return tl::unexpected(core::ShellError{fmt::format("a tray icon with id {} already exists", spec.id)});
    }

    // Called with the lock released, because the closure takes m_mutex itself and would block on
    // it if it ran right here.
    on_ui_thread([this, spec = std::move(spec), icon_name] {
        auto icon = std::make_unique<Icon>();
        // The icon by its absolute file name rather than by name in an icon-theme folder of
        // ours: without a StatusNotifier host the library falls back to a status icon and,
        // for a theme folder, scans the icon theme's search path past its end.
        auto const icon_file = (m_icon_folder / (icon_name + ".png")).string();
        icon->indicator =
            app_indicator_new(spec.id.c_str(), icon_file.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        app_indicator_set_icon_full(icon->indicator, icon_file.c_str(), spec.tooltip.c_str());
        // StatusNotifier hosts show the title where other trays show a tooltip.
        app_indicator_set_title(icon->indicator, spec.tooltip.c_str());
        icon->on_menu = spec.on_menu;
        build_menu(*icon, spec.menu);
        bool visible = true;
        {
            // The flag is read now rather than assumed true: set_tray_visible may have been called
            // after the id was registered but before this closure ran. Its own closure would then
            // have found no icon, and the stored flag is what carries the wish over.
            std::lock_guard lock(m_mutex);
            if (auto known = m_known.find(spec.id); known != m_known.end())
                visible = known->second;
        }
        app_indicator_set_status(icon->indicator, visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
        m_icons.insert_or_assign(spec.id, std::move(icon));
    });
    return {};
}

bool AppIndicatorTray::has_tray(std::string_view id) const
{
    std::lock_guard lock(m_mutex);
    return m_known.contains(id);
}

core::ShellResult AppIndicatorTray::set_tray_menu(std::string_view id, std::vector<MenuItem> menu)
{
    // This check gives the caller an immediate error for an unknown id. The closure searches
    // m_icons again, because a registered id need not have its icon yet.
    if (!has_tray(id))
        return tl::unexpected(no_icon(id));
    on_ui_thread([this, id = std::string(id), menu = std::move(menu)] {
        if (auto found = m_icons.find(id); found != m_icons.end())
            build_menu(*found->second, menu);
    });
    return {};
}

core::ShellResult AppIndicatorTray::set_tray_visible(std::string_view id, bool visible)
{
    {
        std::lock_guard lock(m_mutex);
        auto known = m_known.find(id);
        if (known == m_known.end())
            return tl::unexpected(no_icon(id));
        // The wish is stored before the closure is handed over, so an icon still to be built picks
        // it up in create_tray_icon.
        known->second = visible;
    }
    on_ui_thread([this, id = std::string(id), visible] {
        if (auto found = m_icons.find(id); found != m_icons.end())
            app_indicator_set_status(found->second->indicator,
                                     visible ? APP_INDICATOR_STATUS_ACTIVE : APP_INDICATOR_STATUS_PASSIVE);
    });
    return {};
}

bool AppIndicatorTray::is_active_for_testing(std::string_view id) const
{
    // m_icons is not covered by the mutex, so reading it is tied to the UI thread.
    PARLAVO_ASSERT_ON_UI_THREAD(m_queue);
    auto found = m_icons.find(id);
    return found != m_icons.end() && app_indicator_get_status(found->second->indicator) == APP_INDICATOR_STATUS_ACTIVE;
}

GtkMenu* AppIndicatorTray::menu_for_testing(std::string_view id) const
{
    PARLAVO_ASSERT_ON_UI_THREAD(m_queue);
    auto found = m_icons.find(id);
    return found == m_icons.end() ? nullptr : found->second->menu;
}

void AppIndicatorTray::on_ui_thread(std::function<void()> fn) { m_queue.run_or_post(std::move(fn)); }

void AppIndicatorTray::build_menu(Icon& icon, std::vector<MenuItem> const& items)
{
    PARLAVO_ASSERT_ON_UI_THREAD(m_queue);
    GtkMenu* old_menu = icon.menu;
    // The old targets are kept in a local until the function returns. The old menu's items still
    // point to them, and that menu is destroyed further down, so the targets outlive every item
    // that could use them.
    auto old_targets = std::move(icon.item_targets);
    icon.item_targets.clear();

    icon.menu = GTK_MENU(gtk_menu_new());
    for (auto const& item : items) {
        GtkWidget* widget = gtk_menu_item_new_with_label(item.label.c_str());
        auto& target = icon.item_targets.emplace_back(std::make_unique<Icon::ItemTarget>(&icon, item.id));
        // GTK calls back through a plain C function pointer, which is why the lambda captures
        // nothing and the target travels as the data argument. A tray without a menu handler
        // ignores the click.
        g_signal_connect(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                             auto const& item_target = *static_cast<Icon::ItemTarget*>(data);
                             if (item_target.icon->on_menu)
                                 item_target.icon->on_menu(item_target.item_id);
                         }),
                         target.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(icon.menu), widget);
    }
    gtk_widget_show_all(GTK_WIDGET(icon.menu));
    // The indicator takes its own reference; ours is given up with the menu's destruction.
    g_object_ref_sink(icon.menu);
    // The new menu is installed before the old one is destroyed, so the indicator is not left with
    // a destroyed menu in between. On the first build there is no old menu to release.
    app_indicator_set_menu(icon.indicator, icon.menu);
    if (old_menu) {
        gtk_widget_destroy(GTK_WIDGET(old_menu));
        g_object_unref(old_menu);
    }
    PARLAVO_LOG(devlog::Level::Debug, appindicator_tray_log_target, "Tray menu set with {} items", items.size());
}

}
