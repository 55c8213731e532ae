/*
 * Checks the files that tie the program into a Linux desktop: the URL handler entry and its line
 * in mimeapps.list, the autostart entry, and the choice of base folders from the environment. The
 * fixture tests hand folders inside a temporary home to the classes directly, then compare the
 * files on disk with the expected text. The XdgDirs tests set environment variables instead, since
 * those are what the functions under test read.
 */
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/linux/desktop_entry.h"
#include "platform/linux/unix_single_instance.h"
#include "platform/linux/xdg_dirs.h"
#include "platform/linux/xdg_launch_at_login.h"
#include "platform/linux/xdg_url_scheme_registration.h"
#include "support/result_assertions.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace parlavo::platform::linux {
namespace {

using testing::read_text_file;
using testing::write_text_file;

// Expected entries are built from this same path by the desktop entry functions, so the tests here
// settle where and when an entry is written, not its wording.
constexpr char const* executable = "/opt/My Apps/parlavo";

class XdgFilesTest : public ::testing::Test {
protected:
    // Neither folder exists at the start of a test. What is missing has to be created by the
    // test's own setup or by the code under test.
    std::filesystem::path data_home() const { return m_home.path() / "data"; }
    std::filesystem::path config_home() const { return m_home.path() / "config"; }
    std::filesystem::path handler_entry() const { return data_home() / "applications" / "parlavo-url-handler.desktop"; }
    std::filesystem::path mimeapps() const { return config_home() / "mimeapps.list"; }
    // Gives a new object on each call, so a second registration can learn of the first only from
    // the files.
    XdgUrlSchemeRegistration registration() const { return {executable, data_home(), config_home()}; }

    testing::TempDir m_home;
};

TEST_F(XdgFilesTest, RegistrationWritesTheEntryAndMakesItTheDefault)
{
    write_text_file(mimeapps(), "[Default Applications]\ntext/html=firefox.desktop\n\n[Added Associations]\n"
                                "image/png=eog.desktop;\n");
    ASSERT_OK(registration().register_url_scheme());

    EXPECT_EQ(read_text_file(handler_entry()), url_handler_desktop_entry(executable));
    // The new line belongs at the end of its group, before the blank line: placed at the end of
    // the file it would fall under [Added Associations].
    EXPECT_EQ(read_text_file(mimeapps()), "[Default Applications]\ntext/html=firefox.desktop\n"
                                          "x-scheme-handler/parlavo=parlavo-url-handler.desktop\n\n"
                                          "[Added Associations]\nimage/png=eog.desktop;\n");
    auto const first_time = std::filesystem::last_write_time(mimeapps());

    ASSERT_OK(registration().register_url_scheme());
    EXPECT_EQ(std::filesystem::last_write_time(mimeapps()), first_time) << "an unchanged list is not rewritten";
    // The search goes by prefix, so a temporary file named after the list and left beside it would
    // raise the count to 2.
    EXPECT_EQ(testing::files_starting_with(config_home(), "mimeapps.list").size(), 1u);
}

TEST_F(XdgFilesTest, RegistrationCreatesMissingFoldersAndList)
{
    ASSERT_OK(registration().register_url_scheme());
    EXPECT_EQ(read_text_file(mimeapps()),
              "[Default Applications]\nx-scheme-handler/parlavo=parlavo-url-handler.desktop\n");
}

TEST_F(XdgFilesTest, ListThatCannotBeReadIsLeftAlone)
{
    // A folder in the list's place fails the read as an unreadable file would (the tests run as
    // root, for whom permissions do not fail it).
    std::filesystem::create_directories(mimeapps() / "keep");
    EXPECT_ERROR(registration().register_url_scheme());
    // The child folder would be gone if the obstacle had been cleared away to make room for a new
    // list.
    EXPECT_TRUE(std::filesystem::exists(mimeapps() / "keep"));
}

TEST_F(XdgFilesTest, LinkedListKeepsItsLinkAndChangesItsTarget)
{
    auto const target = m_home.path() / "dotfiles" / "mimeapps.list";
    write_text_file(target, "[Default Applications]\ntext/html=firefox.desktop\n");
    // Creating a link does not create its parent folder, so that has to come first.
    std::filesystem::create_directories(config_home());
    std::filesystem::create_symlink(target, mimeapps());

    ASSERT_OK(registration().register_url_scheme());
    // Renaming a new file over the list would replace the link with a regular file and leave the
    // target as it was. This check and the next catch the two halves of that.
    EXPECT_TRUE(std::filesystem::is_symlink(mimeapps()));
    EXPECT_EQ(read_text_file(target), "[Default Applications]\ntext/html=firefox.desktop\n"
                                      "x-scheme-handler/parlavo=parlavo-url-handler.desktop\n");
}

TEST_F(XdgFilesTest, LaunchAtLoginAddsAndRemovesTheAutostartEntry)
{
    XdgLaunchAtLogin autostart(executable, config_home());
    auto const entry = config_home() / "autostart" / "parlavo.desktop";
    // The autostart folder does not exist yet, which has to read as "not enabled" and not as an
    // error.
    ASSERT_OK_AND_ASSIGN(bool const before, autostart.is_enabled());
    EXPECT_FALSE(before);

    ASSERT_OK(autostart.enable_launch_at_login());
    // Enabling twice must succeed and still leave a single file.
    ASSERT_OK(autostart.enable_launch_at_login());
    EXPECT_EQ(read_text_file(entry), autostart_desktop_entry(executable));
    EXPECT_EQ(testing::files_starting_with(entry.parent_path(), "").size(), 1u) << "no temporary file stays";
    ASSERT_OK_AND_ASSIGN(bool const enabled, autostart.is_enabled());
    EXPECT_TRUE(enabled);

    ASSERT_OK(autostart.disable_launch_at_login());
    // The second call finds no entry to remove and must succeed all the same.
    ASSERT_OK(autostart.disable_launch_at_login());
    EXPECT_FALSE(std::filesystem::exists(entry));
    ASSERT_OK_AND_ASSIGN(bool const after, autostart.is_enabled());
    EXPECT_FALSE(after);
}

TEST(XdgDirs, RelativeOrMissingVariablesFallBackToTheHomeFolder)
{
    testing::ScopedEnv home("HOME", "/home/someone");
    // A relative path is ignored as if the variable were unset, so the result is $HOME/.config and
    // not a folder under the working directory.
    testing::ScopedEnv config("XDG_CONFIG_HOME", "relative/config");
    testing::ScopedEnv data("XDG_DATA_HOME", nullptr);
    ASSERT_OK_AND_ASSIGN(auto const config_home, xdg_config_home());
    ASSERT_OK_AND_ASSIGN(auto const data_home, xdg_data_home());
    EXPECT_EQ(config_home, "/home/someone/.config");
    EXPECT_EQ(data_home, "/home/someone/.local/share");

    // Shadows the relative value set above. It is destroyed before the earlier override, so the
    // two are undone in the right order.
    testing::ScopedEnv absolute("XDG_CONFIG_HOME", "/elsewhere/config");
    ASSERT_OK_AND_ASSIGN(auto const chosen, xdg_config_home());
    EXPECT_EQ(chosen, "/elsewhere/config");
}

TEST(XdgDirs, NoRuntimeFolderIsAnErrorNeverASharedFolder)
{
    // Covers unset, empty and relative. The cast gives the list a single element type, which a
    // bare nullptr beside string literals would not.
    for (char const* value : {static_cast<char const*>(nullptr), "", "run/user/0"}) {
        SCOPED_TRACE(value ? value : "unset");
        testing::ScopedEnv runtime("XDG_RUNTIME_DIR", value);
        auto const instance = UnixSingleInstance::create();
        ASSERT_ERROR(instance);
        // The message has to name the variable, so that the user can tell what to set.
        EXPECT_NE(instance.error().to_string().find("XDG_RUNTIME_DIR"), std::string::npos);
    }
}

}
}
