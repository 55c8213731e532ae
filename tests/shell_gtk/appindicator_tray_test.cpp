/*
 * Checks the GTK tray icon through its public calls and a few test-only accessors: which images it
 * accepts, how icons and menus are created and changed, and what is left on disk afterwards. The
 * fixture builds a fresh tray for each test and passes it specs whose menu callback appends the
 * chosen item's id to a shared list, so a test can click by label and then read that list. Changes
 * made from another thread are checked by pumping the main loop until they show. Tests are skipped
 * when no display is set, since GTK cannot start without one.
 */
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "shell/gtk/appindicator_tray.h"
#include "shell_gtk/harness/shell_harness.h"
#include "support/result_assertions.h"

namespace parlavo::testing {
namespace {

// Encodes a solid square of the given size in memory. GdkPixbuf allocates the output buffer, so
// the bytes are copied into the vector before g_free releases it.
std::vector<std::uint8_t> png_image(int size)
{
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
    gdk_pixbuf_fill(pixbuf, 0xff6600ff);
    gchar* buffer = nullptr;
    gsize length = 0;
    EXPECT_TRUE(gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &length, "png", nullptr, nullptr));
    std::vector<std::uint8_t> png(buffer, buffer + length);
    g_free(buffer);
    g_object_unref(pixbuf);
    return png;
}

class AppIndicatorTrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip returns from SetUp and keeps the test body from running, so no test reaches the
        // null m_tray.
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/test-env)";
        ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
        auto created = shell::gtk::AppIndicatorTray::create();
        ASSERT_OK(created);
        m_tray = std::move(created).value();
    }

    shell::TrayIconSpec spec(std::string id)
    {
        // The callback captures the fixture and records the item's id, not its label: clicking
        // "Quit" adds "quit".
        return shell::TrayIconSpec{
            .id = std::move(id),
            .png = png_image(32),
            .tooltip = "Parlavo",
            .menu = {{"settings", "Settings"}, {"quit", "Quit"}},
            .on_menu = [this](std::string const& item) { m_clicked.push_back(item); },
        };
    }

    // The labels of the icon's menu items, activating the one labelled `activate`.
    std::vector<std::string> menu_labels(std::string const& id, std::string const& activate = "")
    {
        std::vector<std::string> labels;
        GtkMenu* menu = m_tray->menu_for_testing(id);
        // An icon without a menu gives an empty list, which a caller polling for labels sees as a
        // plain mismatch.
        if (!menu)
            return labels;
        // The returned list belongs to the caller but the widgets in it stay with the menu, so
        // only the list is freed below.
        GList* children = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* child = children; child; child = child->next) {
            std::string label = gtk_menu_item_get_label(GTK_MENU_ITEM(child->data));
            if (label == activate)
                gtk_menu_item_activate(GTK_MENU_ITEM(child->data));
            labels.push_back(label);
        }
        g_list_free(children);
        return labels;
    }

    std::unique_ptr<shell::gtk::AppIndicatorTray> m_tray;
    std::vector<std::string> m_clicked;
};

TEST_F(AppIndicatorTrayTest, DecodesOnlyPngImages)
{
    auto const png = png_image(16);
    struct Case {
        char const* name;
        std::vector<std::uint8_t> bytes;
        bool decodes;
    };
    // The truncated case keeps the first half of a valid file, so its PNG signature is intact and
    // a check of the leading bytes alone would wrongly accept it.
    Case const cases[] = {
        {"a PNG image", png, true},
        {"no bytes", {}, false},
        {"not an image", {'h', 'e', 'l', 'l', 'o'}, false},
        {"a PNG cut short", std::vector<std::uint8_t>(png.begin(), png.begin() + png.size() / 2), false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_tray->decode_png_image(c.bytes).has_value(), c.decodes);
    }
}

// The test desktop has no StatusNotifier watcher: the icon exists all the same and waits for one.
TEST_F(AppIndicatorTrayTest, IconWithMenuWithoutAStatusNotifierHost)
{
    ASSERT_OK(m_tray->create_tray_icon(spec("main")));
    EXPECT_TRUE(m_tray->has_tray("main"));
    // An id can be in use only once: the second creation must fail.
    EXPECT_ERROR(m_tray->create_tray_icon(spec("main")));
    auto bad = spec("broken");
    bad.png = {1, 2, 3};
    // A spec whose image does not decode must fail without leaving a registered icon behind.
    EXPECT_ERROR(m_tray->create_tray_icon(bad));
    EXPECT_FALSE(m_tray->has_tray("broken"));

    struct stat folder { };
    ASSERT_EQ(stat(m_tray->icon_folder_for_testing().c_str(), &folder), 0);
    // The mask drops the file type bits, leaving the permissions: full access for the owner and
    // none for anyone else.
    EXPECT_EQ(folder.st_mode & 0777, 0700U);
    EXPECT_TRUE(std::filesystem::exists(m_tray->icon_folder_for_testing() / "icon-0.png"));

    // Reads the labels and clicks "Quit" in one pass. The next line checks the click without
    // pumping, so the callback has to run during the activation itself.
    EXPECT_EQ(menu_labels("main", "Quit"), (std::vector<std::string>{"Settings", "Quit"}));
    EXPECT_EQ(m_clicked, std::vector<std::string>{"quit"});

    // From another thread, as the tray logic changes the language.
    std::thread([&] {
        // The main thread is blocked in join while these run, so neither call may wait for the UI
        // loop to act; that would deadlock. Their effects are awaited by pumping afterwards.
        EXPECT_OK(m_tray->set_tray_menu("main", {{"open", "Abrir"}}));
        EXPECT_OK(m_tray->set_tray_visible("main", false));
    }).join();
    ASSERT_TRUE(pump_until([&] { return menu_labels("main") == std::vector<std::string>{"Abrir"}; }));
    ASSERT_TRUE(pump_until([&] { return !m_tray->is_active_for_testing("main"); }));
    // The replaced menu still reports through the callback given at creation, now with the new
    // item's id.
    menu_labels("main", "Abrir");
    EXPECT_EQ(m_clicked, (std::vector<std::string>{"quit", "open"}));
    ASSERT_OK(m_tray->set_tray_visible("main", true));
    EXPECT_TRUE(pump_until([&] { return m_tray->is_active_for_testing("main"); }));

    EXPECT_ERROR(m_tray->set_tray_menu("nowhere", {}));
    EXPECT_ERROR(m_tray->set_tray_visible("nowhere", true));
}

TEST_F(AppIndicatorTrayTest, IconFolderGoesWithTheTray)
{
    ASSERT_OK(m_tray->create_tray_icon(spec("main")));
    // A copy of the path, since it is needed after the tray is destroyed.
    auto const folder = m_tray->icon_folder_for_testing();
    m_tray.reset();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

}
}
