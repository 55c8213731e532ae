/*
 * Sends keys through a synthesizer made by X11Keyboard and checks what a real, focused X window
 * receives: the order of the events, the modifier state in each and the releases sent when the
 * synthesizer is destroyed. The fixture waits for the focus first, since X delivers key events to
 * the focused window. Each scenario lets the synthesizer go out of scope before it reads the
 * window's event queue, so releases sent on destruction are part of the compared list. The
 * server's key map is then queried to show that no key stayed down.
 */
#include "platform/linux/x11_keyboard.h"

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include <X11/keysym.h>

#include "support/desktop_test_client.h"
#include "support/result_assertions.h"

namespace parlavo::platform::linux {
namespace {

using testing::eventually;
using testing::TestWindow;

struct Step {
    Key key;
    KeyDirection direction;
};

// One key event reduced to what the tests compare. modifiers holds the Control and Shift bits
// alone, so a lock key that is on in the session doesn't make two events differ.
struct SeenKey {
    int type;  // KeyPress or KeyRelease
    KeySym symbol;
    unsigned int modifiers;
    bool operator==(SeenKey const&) const = default;
};

// GoogleTest finds this overload through the type's namespace and prints each element of a
// mismatching vector with it, instead of raw bytes.
void PrintTo(SeenKey const& key, std::ostream* out)
{
    *out << (key.type == KeyPress ? "press " : "release ") << XKeysymToString(key.symbol) << " state " << key.modifiers;
}

constexpr auto Press = KeyDirection::Press;
constexpr auto Release = KeyDirection::Release;
constexpr unsigned int held_modifiers = ControlMask | ShiftMask;

// A focused window of ours that records the keys it receives.
class X11KeyboardTest : public testing::DesktopTest {
protected:
    void SetUp() override
    {
        DesktopTest::SetUp();
        // A skip inside the base SetUp returns from that function only, so it has to be checked
        // again here before the display is used.
        if (IsSkipped())
            return;
        m_window =
            std::make_unique<TestWindow>(*m_display, testing::WindowSetup{.event_mask = KeyPressMask | KeyReleaseMask});
        m_window->map();
        // Mapping a window and getting the focus happen asynchronously. Without this wait the
        // first synthesized keys could go to whatever held the focus before.
        ASSERT_TRUE(eventually([&] {
            Window focus = None;
            int revert = 0;
            XGetInputFocus(m_display->get(), &focus, &revert);
            return focus == m_window->id();
        })) << "the test window did not get the focus";
    }

    // The key events received, until `count` arrived or 5 s passed, and whatever follows
    // within 100 ms.
    std::vector<SeenKey> received(std::size_t count)
    {
        std::vector<SeenKey> keys;
        // Drains the events queued so far without blocking and appends them to keys, so repeated
        // calls build up one list. Index 0 asks for the unshifted symbol: V pressed with Shift is
        // recorded as XK_v, not XK_V.
        auto collect = [&] {
            XEvent event;
            while (XCheckWindowEvent(m_display->get(), m_window->id(), KeyPressMask | KeyReleaseMask, &event))
                keys.push_back({event.type, XLookupKeysym(&event.xkey, 0), event.xkey.state & held_modifiers});
            return keys.size() >= count;
        };
        eventually(collect, std::chrono::milliseconds(5000));
        // A surplus event, such as a second release of the same key, would arrive after count is
        // reached. Waiting once more puts it in this result, where the comparison fails, instead
        // of in the next case's.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        collect();
        return keys;
    }

    // True when the server holds none of the keys a synthesiser may press.
    bool no_key_held()
    {
        // The key map has one bit for each of 256 keycodes. Keycode 55, for example, is bit 7 of
        // byte 6.
        std::array<char, 32> keys{};
        XQueryKeymap(m_display->get(), keys.data());
        for (KeySym symbol : {XK_Control_L, XK_Shift_L, XK_c, XK_v}) {
            KeyCode const code = XKeysymToKeycode(m_display->get(), symbol);
            if ((keys[code / 8] & (1 << (code % 8))) != 0)
                return false;
        }
        return true;
    }

    X11Keyboard m_keyboard;
    std::unique_ptr<TestWindow> m_window;
};

TEST_F(X11KeyboardTest, PasteShortcutArrivesInOrderWithItsModifiers)
{
    {
        ASSERT_OK_AND_ASSIGN(auto synthesizer, m_keyboard.create_synthesizer());
        for (Step step : {Step{Key::Control, Press}, Step{Key::Shift, Press}, Step{Key::V, Press},
                          Step{Key::V, Release}, Step{Key::Shift, Release}, Step{Key::Control, Release}})
            ASSERT_OK(synthesizer->send_key(step.key, step.direction));
    }
    // X reports the modifiers as they were just before the event. Control's own press therefore
    // shows 0, and its own release still shows ControlMask.
    std::vector<SeenKey> const expected = {
        {KeyPress, XK_Control_L, 0},
        {KeyPress, XK_Shift_L, ControlMask},
        {KeyPress, XK_v, held_modifiers},
        {KeyRelease, XK_v, held_modifiers},
        {KeyRelease, XK_Shift_L, held_modifiers},
        {KeyRelease, XK_Control_L, ControlMask},
    };
    // Dropping a synthesiser that holds nothing sends nothing more.
    EXPECT_EQ(received(expected.size()), expected);
    EXPECT_TRUE(no_key_held());
}

TEST_F(X11KeyboardTest, DroppedSynthesizerReleasesEveryKeyItHolds)
{
    // Each case sends the first `steps` entries of this list; presses holds the event expected for
    // each entry at the same index.
    std::vector<Step> const sequence = {{Key::Control, Press}, {Key::Shift, Press}, {Key::V, Press}, {Key::V, Release}};
    std::vector<SeenKey> const presses = {{KeyPress, XK_Control_L, 0},
                                          {KeyPress, XK_Shift_L, ControlMask},
                                          {KeyPress, XK_v, held_modifiers},
                                          {KeyRelease, XK_v, held_modifiers}};
    struct Case {
        std::string_view name;
        std::size_t steps;
        std::vector<SeenKey> releases;  // sent by the synthesiser as it is dropped
    };
    // Keys still held are released in the reverse order of their presses, so V goes before the
    // modifiers. A key already released, as in the last case, gets no second release.
    Case const cases[] = {
        {.name = "Control down", .steps = 1, .releases = {{KeyRelease, XK_Control_L, ControlMask}}},
        {.name = "Control and Shift down",
         .steps = 2,
         .releases = {{KeyRelease, XK_Shift_L, held_modifiers}, {KeyRelease, XK_Control_L, ControlMask}}},
        {.name = "every key down",
         .steps = 3,
         .releases = {{KeyRelease, XK_v, held_modifiers},
                      {KeyRelease, XK_Shift_L, held_modifiers},
                      {KeyRelease, XK_Control_L, ControlMask}}},
        {.name = "V released, modifiers down",
         .steps = 4,
         .releases = {{KeyRelease, XK_Shift_L, held_modifiers}, {KeyRelease, XK_Control_L, ControlMask}}},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        {
            ASSERT_OK_AND_ASSIGN(auto synthesizer, m_keyboard.create_synthesizer());
            for (std::size_t i = 0; i < c.steps; ++i)
                ASSERT_OK(synthesizer->send_key(sequence[i].key, sequence[i].direction));
        }
        // With steps = 2 this gives the Control and Shift presses followed by the Shift and
        // Control releases, four events in all.
        std::vector<SeenKey> expected(presses.begin(), presses.begin() + static_cast<std::ptrdiff_t>(c.steps));
        expected.insert(expected.end(), c.releases.begin(), c.releases.end());
        EXPECT_EQ(received(expected.size()), expected);
        // The cases share one X server, so a key left down here would also change the modifier
        // states seen by the next case.
        EXPECT_TRUE(no_key_held());
    }
}

}
}
