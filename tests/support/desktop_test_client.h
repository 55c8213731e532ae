#pragma once

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Before Xlib, whose None macro breaks gtest's own None.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

// Other programs on the test desktop, as the code under test meets them: windows of their
// own, an application that pastes (a requestor of the clipboard), and one that copies (a
// selection owner). Each has a connection of its own, as a separate program would.
namespace parlavo::testing {

// True once `condition` holds, checked every 10 ms for at most `limit`.
bool eventually(std::function<bool()> const& condition,
                std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

class TestDisplay {
public:
    TestDisplay();
    ~TestDisplay();
    TestDisplay(TestDisplay const&) = delete;
    TestDisplay& operator=(TestDisplay const&) = delete;

    Display* get() const { return m_display; }
    Window root() const { return DefaultRootWindow(m_display); }
    Atom atom(char const* name) const { return XInternAtom(m_display, name, False); }

private:
    Display* m_display;
};

// The desktop tests need the X server and window manager of scripts/test-env; each has a
// connection of its own to make windows and move the pointer with.
class DesktopTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::getenv("DISPLAY") == nullptr)
            GTEST_SKIP() << "no X display: run the tests under scripts/test-env";
        m_display = std::make_unique<TestDisplay>();
    }

    std::unique_ptr<TestDisplay> m_display;
};

// A top-level window of ours, as an application makes one: a class and our process id,
// on this machine unless `client_machine` names another.
struct WindowSetup {
    std::string window_class = "ParlavoTest";
    bool with_pid = true;
    std::optional<std::string> client_machine;  // none: this host's name
    long event_mask = 0;
};

class TestWindow {
public:
    TestWindow(TestDisplay& display, WindowSetup const& setup);
    ~TestWindow();
    TestWindow(TestWindow const&) = delete;
    TestWindow& operator=(TestWindow const&) = delete;

    Window id() const { return m_window; }
    void map();
    void destroy();

private:
    TestDisplay& m_display;
    Window m_window;
};

// A format as a selection's owner sends it.
struct SelectionData {
    std::string type;
    int format = 8;
    std::string bytes;
    bool operator==(SelectionData const&) const = default;
};

// Its type, item size and length, and the start of its bytes: a large image in full would
// bury the failure.
inline void PrintTo(SelectionData const& data, std::ostream* out)
{
    *out << data.type << " in " << data.format << "-bit items, " << data.bytes.size() << " bytes "
         << ::testing::PrintToString(data.bytes.substr(0, 64));
}

// A program that pastes: asks a selection's owner for a target and waits for the answer,
// taking large answers piece by piece.
class TestRequestor {
public:
    std::optional<SelectionData> convert(char const* selection, char const* target,
                                         std::chrono::milliseconds limit = std::chrono::milliseconds(3000));
    // The target names the owner lists.
    std::vector<std::string> targets(char const* selection);
    // Whether the last answer came in pieces (INCR).
    bool last_was_incremental() const { return m_incremental; }

private:
    std::optional<XEvent> wait_event(Window window, int type, std::chrono::steady_clock::time_point deadline);

    TestDisplay m_display;
    bool m_incremental = false;
};

// A program that copies: owns `selection` and answers TARGETS (listing MULTIPLE and the
// targets that act on the selection too), TIMESTAMP, and each of its formats in one piece,
// from a thread of its own. A silent owner takes the selection and never answers. Given a
// `front` setup, the program also shows a window of its own, which the window manager puts
// in front.
class TestSelectionOwner {
public:
    enum class Answers { Yes, Never };

    TestSelectionOwner(char const* selection, std::map<std::string, SelectionData> formats,
                       Answers answers = Answers::Yes, std::optional<WindowSetup> front = std::nullopt);
    ~TestSelectionOwner();
    TestSelectionOwner(TestSelectionOwner const&) = delete;
    TestSelectionOwner& operator=(TestSelectionOwner const&) = delete;

    bool owns() const;
    // Keeps listing `format`, one of its formats, among its targets but from now on never
    // answers a request for it, as an owner too busy converting it does.
    void never_send(std::string format);
    // The targets asked for, in order.
    std::vector<std::string> requested() const;
    // The window shown with a `front` setup; None without.
    Window front_window() const { return m_front ? m_front->id() : None; }

private:
    void serve();
    void answer(XSelectionRequestEvent const& request);

    TestDisplay m_display;
    Atom m_selection;
    std::map<std::string, SelectionData> m_formats;
    Answers m_answers;
    Window m_window;
    std::unique_ptr<TestWindow> m_front;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requested;  // guarded by m_mutex
    std::vector<std::string> m_unsent;     // guarded by m_mutex
    std::thread m_thread;
};

}
