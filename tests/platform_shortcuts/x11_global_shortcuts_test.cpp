// Before Xlib, whose None macro breaks gtest's own None.
#include <gtest/gtest.h>

#include "platform/linux/x11_global_shortcuts.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "support/result_assertions.h"
#include "support/shortcut_key_names.h"

namespace parlavo::platform::linux {
namespace {

using namespace std::chrono_literals;

constexpr auto Pressed = ShortcutState::Pressed;
constexpr auto Released = ShortcutState::Released;
// Long enough for the server to repeat a held key many times at the rate the tests set.
constexpr auto hold = 600ms;

struct Seen {
    std::string shortcut;
    ShortcutState state;
    bool operator==(Seen const&) const = default;
};

void PrintTo(Seen const& seen, std::ostream* out)
{
    *out << seen.shortcut << (seen.state == Pressed ? " pressed" : " released");
}

// What the handlers were called with, from the facility's thread.
class SeenEvents {
public:
    ShortcutHandler handler()
    {
        return [this](ShortcutEvent const& event) {
            std::lock_guard lock(m_mutex);
            m_seen.push_back({event.shortcut.text(), event.state});
            m_changed.notify_all();
        };
    }

    // The events once `count` arrived (or after 5 s), with any that follow within 150 ms.
    std::vector<Seen> after(std::size_t count)
    {
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait_for(lock, 5s, [&] { return m_seen.size() >= count; });
        }
        std::this_thread::sleep_for(150ms);
        std::lock_guard lock(m_mutex);
        return std::exchange(m_seen, {});
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

// The user at the keyboard, and other programs on the desktop: a connection of its own that
// types through XTest and holds grabs.
class OtherClient {
public:
    OtherClient()
        : m_display(XOpenDisplay(nullptr))
    {
        if (m_display == nullptr)
            throw std::runtime_error("the test cannot open the X display");
        XkbGetAutoRepeatRate(m_display, XkbUseCoreKbd, &m_repeat_delay, &m_repeat_interval);
        // The server repeats keys held through XTest as it does a real keyboard's; a short
        // delay makes a 600 ms hold repeat about sixteen times.
        XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, 100, 30);
        XSync(m_display, False);
    }
    ~OtherClient()
    {
        set_locks(0);
        XkbSetAutoRepeatRate(m_display, XkbUseCoreKbd, m_repeat_delay, m_repeat_interval);
        XCloseDisplay(m_display);
    }
    OtherClient(OtherClient const&) = delete;
    OtherClient& operator=(OtherClient const&) = delete;

    Display* get() const { return m_display; }
    KeyCode code(KeySym symbol) const { return XKeysymToKeycode(m_display, symbol); }

    void key(KeySym symbol, bool down)
    {
        XTestFakeKeyEvent(m_display, code(symbol), down ? True : False, CurrentTime);
        XSync(m_display, False);
    }

    // Modifiers down in order, the key held, then released before or after the modifiers.
    enum class ReleaseFirst { Key, Modifiers };
    void type(std::vector<KeySym> const& modifiers, KeySym symbol, std::chrono::milliseconds held,
              ReleaseFirst order = ReleaseFirst::Key)
    {
        for (KeySym const modifier : modifiers)
            key(modifier, true);
        key(symbol, true);
        std::this_thread::sleep_for(held);
        if (order == ReleaseFirst::Key)
            key(symbol, false);
        for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it)
            key(*it, false);
        if (order == ReleaseFirst::Modifiers)
            key(symbol, false);
    }

    unsigned int num_lock_bit() const { return XkbKeysymToModifiers(m_display, XK_Num_Lock); }

    void set_locks(unsigned int mask)
    {
        XkbLockModifiers(m_display, XkbUseCoreKbd, LockMask | num_lock_bit(), mask);
        XSync(m_display, False);
    }

    unsigned int locked() const
    {
        XkbStateRec state{};
        XkbGetState(m_display, XkbUseCoreKbd, &state);
        return state.locked_mods;
    }

    // The first protocol error of grabbing `symbol` with each of the modifier states.
    std::optional<std::string> grab(KeySym symbol, std::vector<unsigned int> const& states)
    {
        X11ErrorTrap trap(m_display);
        for (unsigned int const state : states)
            XGrabKey(m_display, code(symbol), state, DefaultRootWindow(m_display), False, GrabModeAsync, GrabModeAsync);
        return trap.sync();
    }

    void ungrab_all()
    {
        XUngrabKey(m_display, AnyKey, AnyModifier, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

private:
    Display* m_display;
    unsigned int m_repeat_delay = 0;
    unsigned int m_repeat_interval = 0;
};

Shortcut shortcut(std::string_view text)
{
    auto parsed = parse_shortcut(text);
    if (!parsed.has_value())
        throw std::runtime_error("test shortcut does not parse: " + parsed.error());
    return *parsed;
}

class X11GlobalShortcutsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display: run the tests under scripts/test-env";
        auto started = X11GlobalShortcuts::start(2000ms);
        ASSERT_OK(started);
        m_shortcuts = std::move(*started);
        m_user = std::make_unique<OtherClient>();
    }

    void TearDown() override
    {
        m_shortcuts.reset();
        m_user.reset();
    }

    std::unique_ptr<X11GlobalShortcuts> m_shortcuts;
    std::unique_ptr<OtherClient> m_user;
    SeenEvents m_seen;
};

// Without the server's repeats the hold tests below would pass whatever the facility does
// with them.
TEST_F(X11GlobalShortcutsTest, ServerRepeatsAKeyHeldThroughXTest)
{
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr);
    XGrabKey(probe, m_user->code(XK_F12), AnyModifier, DefaultRootWindow(probe), False, GrabModeAsync, GrabModeAsync);
    XSync(probe, False);
    m_user->type({}, XK_F12, hold);
    int presses = 0;
    for (auto const deadline = std::chrono::steady_clock::now() + 5s;
         presses < 5 && std::chrono::steady_clock::now() < deadline;) {
        while (XPending(probe) > 0) {
            XEvent event;
            XNextEvent(probe, &event);
            presses += event.type == KeyPress ? 1 : 0;
        }
        std::this_thread::sleep_for(10ms);
    }
    XCloseDisplay(probe);
    EXPECT_GE(presses, 5);
}

TEST_F(X11GlobalShortcutsTest, HeldShortcutGivesOnePressAndOneRelease)
{
    struct Case {
        std::string_view name;
        std::string_view shortcut;
        std::vector<KeySym> modifiers;
        KeySym key;
        OtherClient::ReleaseFirst order = OtherClient::ReleaseFirst::Key;
    };
    Case const cases[] = {
        {.name = "function key alone", .shortcut = "F9", .modifiers = {}, .key = XK_F9},
        {.name = "control and shift",
         .shortcut = "CommandOrControl+Shift+Space",
         .modifiers = {XK_Control_L, XK_Shift_L},
         .key = XK_space},
        {.name = "alt from the modifier map", .shortcut = "Alt+D", .modifiers = {XK_Alt_L}, .key = XK_d},
        {.name = "super from the modifier map", .shortcut = "Meta+F8", .modifiers = {XK_Super_L}, .key = XK_F8},
        {.name = "modifier let go before the key",
         .shortcut = "Ctrl+F7",
         .modifiers = {XK_Control_L},
         .key = XK_F7,
         .order = OtherClient::ReleaseFirst::Modifiers},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const registered = shortcut(c.shortcut);
        ASSERT_OK(m_shortcuts->register_shortcut(registered, m_seen.handler()));
        m_user->type(c.modifiers, c.key, hold, c.order);
        EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{registered.text(), Pressed}, {registered.text(), Released}}));
        ASSERT_OK(m_shortcuts->unregister_all_shortcuts());
    }
}

TEST_F(X11GlobalShortcutsTest, OtherModifiersDoNotFireTheShortcut)
{
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+F9"), m_seen.handler()));
    struct Case {
        std::string_view name;
        std::vector<KeySym> modifiers;
    };
    Case const cases[] = {
        {.name = "no modifier", .modifiers = {}},
        {.name = "one more modifier", .modifiers = {XK_Control_L, XK_Shift_L}},
        {.name = "another modifier", .modifiers = {XK_Alt_L}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_user->type(c.modifiers, XK_F9, 50ms);
        EXPECT_EQ(m_seen.after(1), std::vector<Seen>{});
    }
    m_user->type({XK_Control_L}, XK_F9, 50ms);
    EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{"Ctrl+F9", Pressed}, {"Ctrl+F9", Released}}));
}

TEST_F(X11GlobalShortcutsTest, ShortcutFiresWithLockKeysOn)
{
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+F9"), m_seen.handler()));
    unsigned int const num_lock = m_user->num_lock_bit();
    ASSERT_NE(num_lock, 0U) << "the test keyboard map has no Num Lock modifier";
    struct Case {
        std::string_view name;
        unsigned int locks;
    };
    Case const cases[] = {
        {.name = "Caps Lock", .locks = LockMask},
        {.name = "Num Lock", .locks = num_lock},
        {.name = "both", .locks = LockMask | num_lock},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        m_user->set_locks(c.locks);
        ASSERT_EQ(m_user->locked(), c.locks);
        m_user->type({XK_Control_L}, XK_F9, hold);
        EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{"Ctrl+F9", Pressed}, {"Ctrl+F9", Released}}));
    }
}

TEST_F(X11GlobalShortcutsTest, CombinationHeldByAnotherProgramIsRefusedAndLeftFree)
{
    // The other program holds only the Caps Lock form, which we grab after the plain one.
    ASSERT_EQ(m_user->grab(XK_F10, {ControlMask | LockMask}), std::nullopt);
    auto const refused = m_shortcuts->register_shortcut(shortcut("Ctrl+F10"), m_seen.handler());
    ASSERT_ERROR(refused);
    EXPECT_EQ(refused.error(), "another program holds Ctrl+F10 already");

    // Every form we grabbed before the refusal was given back.
    EXPECT_EQ(m_user->grab(XK_F10, {ControlMask}), std::nullopt);
    m_user->ungrab_all();
    m_user->set_locks(0);
    m_user->type({XK_Control_L}, XK_F10, 50ms);
    EXPECT_EQ(m_seen.after(1), std::vector<Seen>{});

    // Once the other program lets go, the combination can be ours.
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+F10"), m_seen.handler()));
    m_user->type({XK_Control_L}, XK_F10, 50ms);
    EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{"Ctrl+F10", Pressed}, {"Ctrl+F10", Released}}));
}

TEST_F(X11GlobalShortcutsTest, SecondRegistrationOfOneCombinationIsRefused)
{
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), m_seen.handler()));
    auto const again = m_shortcuts->register_shortcut(shortcut("f9"), m_seen.handler());
    ASSERT_ERROR(again);
    EXPECT_EQ(again.error(), "F9 is registered already");
    m_user->type({}, XK_F9, 50ms);
    EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{"F9", Pressed}, {"F9", Released}}));
}

TEST_F(X11GlobalShortcutsTest, UnregisterAllStopsDeliveryAndFreesTheKeys)
{
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), m_seen.handler()));
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+F10"), m_seen.handler()));
    ASSERT_OK(m_shortcuts->unregister_all_shortcuts());

    m_user->type({}, XK_F9, 50ms);
    m_user->type({XK_Control_L}, XK_F10, 50ms);
    EXPECT_EQ(m_seen.after(1), std::vector<Seen>{});
    unsigned int const num_lock = m_user->num_lock_bit();
    EXPECT_EQ(m_user->grab(XK_F9, {0, LockMask, num_lock, LockMask | num_lock}), std::nullopt);
    m_user->ungrab_all();

    // The same shortcut again, as a settings change to the same text does.
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), m_seen.handler()));
    m_user->type({}, XK_F9, 50ms);
    EXPECT_EQ(m_seen.after(2), (std::vector<Seen>{{"F9", Pressed}, {"F9", Released}}));
}

TEST_F(X11GlobalShortcutsTest, DroppedFacilityFreesTheKeys)
{
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+F9"), m_seen.handler()));
    m_shortcuts.reset();
    EXPECT_EQ(m_user->grab(XK_F9, {ControlMask, ControlMask | LockMask}), std::nullopt);
    m_user->ungrab_all();
}

TEST_F(X11GlobalShortcutsTest, HandlerMayUnregisterOnItsOwnThread)
{
    std::vector<Seen> seen;
    std::mutex mutex;
    std::condition_variable changed;
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), [&](ShortcutEvent const& event) {
        std::lock_guard lock(mutex);
        seen.push_back({event.shortcut.text(), event.state});
        changed.notify_all();
        EXPECT_OK(m_shortcuts->unregister_all_shortcuts());
    }));
    m_user->type({}, XK_F9, 50ms);
    // The registration is gone before its release: only the press arrives, and a release
    // would follow it within moments.
    {
        std::unique_lock lock(mutex);
        EXPECT_TRUE(changed.wait_for(lock, 5s, [&] { return !seen.empty(); }));
    }
    std::this_thread::sleep_for(300ms);
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(seen, (std::vector<Seen>{{"F9", Pressed}}));
    }
    // And the facility still answers.
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), m_seen.handler()));
}

// A caller that stopped waiting was told the registration failed; the grab must not turn up
// once the thread gets to it.
TEST_F(X11GlobalShortcutsTest, RegistrationThatOutlivesItsCallerIsUndone)
{
    auto started = X11GlobalShortcuts::start(200ms);
    ASSERT_OK(started);
    m_shortcuts = std::move(*started);
    // The press's handler keeps the thread busy until the late registration has given up.
    struct Busy {
        std::promise<void> entered, leave, left;
        std::once_flag once;
    };
    auto busy = std::make_shared<Busy>();
    auto entered = busy->entered.get_future();
    auto left = busy->left.get_future();
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F9"), [busy](ShortcutEvent const& event) {
        if (event.state != Pressed)
            return;
        std::call_once(busy->once, [&] {
            busy->entered.set_value();
            (void)busy->leave.get_future().wait_for(10s);
            busy->left.set_value();
        });
    }));
    m_user->key(XK_F9, true);
    ASSERT_EQ(entered.wait_for(5s), std::future_status::ready);
    auto const late = m_shortcuts->register_shortcut(shortcut("F10"), m_seen.handler());
    busy->leave.set_value();
    m_user->key(XK_F9, false);
    ASSERT_ERROR(late);
    EXPECT_EQ(late.error(), "the shortcut thread did not answer within 200ms (the X server or a handler is busy)");

    // Once the thread is free again it answers, after the late job, and F10 was not left
    // grabbed by it.
    ASSERT_EQ(left.wait_for(5s), std::future_status::ready);
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F11"), m_seen.handler()));
    EXPECT_EQ(m_user->grab(XK_F10, {0}), std::nullopt);
    m_user->ungrab_all();
    ASSERT_OK(m_shortcuts->register_shortcut(shortcut("F10"), m_seen.handler()));
}

// Whatever named key the settings page lets the user record is one the program can grab.
TEST_F(X11GlobalShortcutsTest, EveryNamedKeyOfTheSettingsPageIsGrabbed)
{
    for (auto const& name : testing::shortcut_key_names()) {
        SCOPED_TRACE(name);
        EXPECT_OK(m_shortcuts->register_shortcut(shortcut("Ctrl+Shift+Alt+" + name), m_seen.handler()));
        ASSERT_OK(m_shortcuts->unregister_all_shortcuts());
    }
}

TEST_F(X11GlobalShortcutsTest, KeyMissingFromTheKeyboardIsRefused)
{
    auto const refused = m_shortcuts->register_shortcut(shortcut("Ctrl+\xe2\x98\x83"), m_seen.handler());
    ASSERT_ERROR(refused);
    EXPECT_EQ(refused.error(), "no key of the keyboard types the key of Ctrl+\xe2\x98\x83");
}

}
}
