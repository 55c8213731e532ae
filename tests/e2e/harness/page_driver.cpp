#include "page_driver.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <thread>

#include <atspi/atspi.h>

#include "screen_capture.h"

namespace parlavo::e2e {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Each call on the bus waits at most this long: a page busy with a layout answers well within.
constexpr int call_timeout_ms = 5000;
// A page's tree is a few hundred elements; a runaway walk stops here.
constexpr int max_visited = 20000;
constexpr int max_depth = 64;
// A program that stops answering (one that is ending, or hangs) makes every call wait its
// whole limit: a walk gives up after this long, whatever it has seen.
constexpr auto walk_limit = 15s;
constexpr int max_typing_attempts = 2;
// How long the page takes to show a click's focus or the typed keys.
constexpr auto settle_limit = 5s;

AppError page_failure(std::string message) { return core::OtherError{"page: " + std::move(message), {}}; }

void init_atspi_once()
{
    static bool const initialised = [] {
        atspi_init();
        atspi_set_timeout(call_timeout_ms, call_timeout_ms);
        return true;
    }();
    (void)initialised;
}

std::string take_text(gchar* text)
{
    std::string result = text != nullptr ? text : "";
    g_free(text);
    return result;
}

std::string role_of(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    std::string role = take_text(atspi_accessible_get_role_name(accessible, &error));
    g_clear_error(&error);
    return role;
}

std::string name_of(AtspiAccessible* accessible)
{
    GError* error = nullptr;
    std::string name = take_text(atspi_accessible_get_name(accessible, &error));
    g_clear_error(&error);
    return name;
}

// A reference to an accessible object, released when it goes away.
struct Held {
    AtspiAccessible* object = nullptr;
    explicit Held(AtspiAccessible* held = nullptr)
        : object(held)
    {
    }
    Held(Held&& other) noexcept
        : object(std::exchange(other.object, nullptr))
    {
    }
    Held& operator=(Held&& other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    ~Held()
    {
        if (object != nullptr)
            g_object_unref(object);
    }
};

// How much of the page one walk may visit.
struct WalkBudget {
    int visited = 0;
    Clock::time_point until = Clock::now() + walk_limit;

    bool spent() { return ++visited > max_visited || Clock::now() >= until; }
};

// Visits the tree below `root` depth first until `visit` returns true; that element is kept.
bool walk(AtspiAccessible* root, int depth, WalkBudget& budget, std::function<bool(AtspiAccessible*, int)> const& visit,
          Held& found)
{
    if (depth > max_depth || budget.spent())
        return false;
    if (visit(root, depth)) {
        found = Held(static_cast<AtspiAccessible*>(g_object_ref(root)));
        return true;
    }
    GError* error = nullptr;
    int const count = atspi_accessible_get_child_count(root, &error);
    if (error != nullptr) {
        g_clear_error(&error);
        return false;
    }
    for (int i = 0; i < count; ++i) {
        Held child(atspi_accessible_get_child_at_index(root, i, &error));
        if (error != nullptr) {
            g_clear_error(&error);
            continue;
        }
        if (child.object != nullptr && walk(child.object, depth + 1, budget, visit, found))
            return true;
    }
    return false;
}

// The program's application object on the bus.
Held application_of(pid_t pid)
{
    init_atspi_once();
    Held desktop(atspi_get_desktop(0));
    GError* error = nullptr;
    int const count = atspi_accessible_get_child_count(desktop.object, &error);
    g_clear_error(&error);
    for (int i = 0; i < count; ++i) {
        Held application(atspi_accessible_get_child_at_index(desktop.object, i, &error));
        if (error != nullptr) {
            g_clear_error(&error);
            continue;
        }
        if (application.object == nullptr)
            continue;
        auto const owner = atspi_accessible_get_process_id(application.object, &error);
        g_clear_error(&error);
        if (static_cast<pid_t>(owner) == pid) {
            // libatspi keeps an application's tree in a cache that only the bus's change
            // signals update, and those are only handled by a running main loop, which a test
            // thread does not run: a notice added to the page would never be seen. Each look
            // starts from a cleared cache instead. (Turning the cache off is no way out: the
            // library's own handlers of those signals then call the bus from inside a call and
            // deadlock.)
            atspi_accessible_clear_cache(application.object);
            return application;
        }
    }
    return Held();
}

// The first element on the page of which `matches` holds.
Held find_where(pid_t pid, std::function<bool(AtspiAccessible*)> const& matches)
{
    Held application = application_of(pid);
    Held found;
    if (application.object == nullptr)
        return found;
    WalkBudget budget;
    walk(
        application.object, 0, budget, [&](AtspiAccessible* candidate, int) { return matches(candidate); }, found);
    return found;
}

Held find(pid_t pid, PageElement const& element)
{
    int skipped = 0;
    return find_where(pid, [&](AtspiAccessible* candidate) {
        return role_of(candidate) == element.role && name_of(candidate) == element.name && skipped++ == element.index;
    });
}

bool focused(AtspiAccessible* accessible)
{
    AtspiStateSet* states = atspi_accessible_get_state_set(accessible);
    if (states == nullptr)
        return false;
    bool const result = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    g_object_unref(states);
    return result;
}

// The element's text; empty when it has none.
std::string text_of(AtspiAccessible* accessible)
{
    AtspiText* text_iface = atspi_accessible_get_text_iface(accessible);
    if (text_iface == nullptr)
        return {};
    GError* error = nullptr;
    std::string content = take_text(atspi_text_get_text(text_iface, 0, -1, &error));
    g_clear_error(&error);
    g_object_unref(text_iface);
    return content;
}

// What an element without a name of its own shows, for an outline: " [text]", or nothing.
std::string shown_text(AtspiAccessible* accessible)
{
    auto const text = text_of(accessible);
    return text.empty() ? std::string() : " [" + text + "]";
}

// Characters, not bytes, of UTF-8 text.
std::size_t characters_in(std::string const& text)
{
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

// The middle of the element on the screen.
Result<std::pair<int, int>> centre_of(AtspiAccessible* accessible, std::string const& description)
{
    AtspiComponent* component = atspi_accessible_get_component_iface(accessible);
    if (component == nullptr)
        return make_error(page_failure(description + " has no place on the screen"));
    GError* error = nullptr;
    AtspiRect* place = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, &error);
    g_object_unref(component);
    if (error != nullptr || place == nullptr) {
        std::string message = error != nullptr ? error->message : "no extents";
        g_clear_error(&error);
        g_free(place);
        return make_error(page_failure("cannot place " + description + ": " + message));
    }
    std::pair<int, int> const centre{place->x + place->width / 2, place->y + place->height / 2};
    bool const visible = place->width > 0 && place->height > 0;
    g_free(place);
    if (!visible)
        return make_error(page_failure(description + " takes no room on the screen"));
    return centre;
}

std::string describe(PageElement const& element) { return element.role + " '" + element.name + "'"; }

// Whether the program has ended, reaped or not: its page will not show anything any more.
bool program_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    // The state follows the command name, which is in parentheses and may hold any character.
    auto const name_end = line.rfind(')');
    if (name_end == std::string::npos || name_end + 2 >= line.size())
        return true;
    char const state = line[name_end + 2];
    return state == 'Z' || state == 'X';
}

// Waits up to `limit` for the element; none when it never showed or the program ended first.
Held wait_for_element(pid_t pid, PageElement const& element, std::chrono::milliseconds limit)
{
    for (auto const until = Clock::now() + limit;;) {
        Held found = find(pid, element);
        if (found.object != nullptr || Clock::now() >= until || program_ended(pid))
            return found;
        std::this_thread::sleep_for(100ms);
    }
}

// The element, waited for up to `limit`; an error naming what the page holds instead.
Result<Held> require(pid_t pid, PageElement const& element, std::chrono::milliseconds limit,
                     std::function<std::string()> const& outline)
{
    Held found = wait_for_element(pid, element, limit);
    if (found.object == nullptr)
        return make_error(page_failure(describe(element) + " is not on the page; it holds:\n" + outline()));
    return found;
}

}

PageDriver::PageDriver(pid_t pid, XTestInput& input, std::string name)
    : m_pid(pid)
    , m_input(input)
    , m_name(std::move(name))
{
}

std::string PageDriver::state_for_failure()
{
    auto const screenshot = save_screen_for_failure(m_name + "-" + std::to_string(++m_failures));
    return outline() + screenshot + "\n";
}

Result<void> PageDriver::wait_for(PageElement const& element, std::chrono::milliseconds limit)
{
    if (wait_for_element(m_pid, element, limit).object == nullptr)
        return make_error(page_failure(describe(element) + " did not show; the page holds:\n" + state_for_failure()));
    return {};
}

Result<void> PageDriver::wait_until_gone(PageElement const& element, std::chrono::milliseconds limit)
{
    for (auto const until = Clock::now() + limit; Clock::now() < until;) {
        if (!present(element))
            return {};
        std::this_thread::sleep_for(100ms);
    }
    return make_error(page_failure(describe(element) + " is still on the page"));
}

bool PageDriver::present(PageElement const& element) { return find(m_pid, element).object != nullptr; }

Result<void> PageDriver::wait_for_text(std::string const& text, std::chrono::milliseconds limit)
{
    for (auto const until = Clock::now() + limit;; std::this_thread::sleep_for(100ms)) {
        if (shows_text(text))
            return {};
        if (Clock::now() >= until)
            return make_error(
                page_failure("no element shows \"" + text + "\"; the page holds:\n" + state_for_failure()));
    }
}

Result<void> PageDriver::wait_until_text_gone(std::string const& text, std::chrono::milliseconds limit)
{
    for (auto const until = Clock::now() + limit;; std::this_thread::sleep_for(100ms)) {
        if (!shows_text(text))
            return {};
        if (Clock::now() >= until)
            return make_error(page_failure("the page still shows \"" + text + "\""));
    }
}

bool PageDriver::shows_text(std::string const& text)
{
    return find_where(m_pid,
                      [&](AtspiAccessible* candidate) { return text_of(candidate).find(text) != std::string::npos; })
               .object
           != nullptr;
}

Result<void> PageDriver::set_text(PageElement const& element, std::string const& text, std::chrono::milliseconds limit)
{
    // A click that lands while the window is still taking the focus can leave the field
    // without it, and the keys go nowhere: such a try is made again.
    std::string held;
    for (int attempt = 0; attempt < max_typing_attempts; ++attempt) {
        ASSIGN_OR_RETURN(Held const found, require(m_pid, element, limit, [this] { return state_for_failure(); }));
        ASSIGN_OR_RETURN(auto const centre, centre_of(found.object, describe(element)));
        RETURN_IF_ERROR(m_input.click(centre.first, centre.second));
        for (auto const until = Clock::now() + settle_limit; !focused(found.object) && Clock::now() < until;)
            std::this_thread::sleep_for(50ms);
        // Whatever the field held goes: the typed text replaces the selection.
        RETURN_IF_ERROR(m_input.press("Control_L"));
        auto const selected = m_input.type("a");
        RETURN_IF_ERROR(m_input.release("Control_L"));
        RETURN_IF_ERROR(selected);
        RETURN_IF_ERROR(m_input.type(text));
        // The keys reach the page's engine a moment after the X server has them. A password
        // field shows one bullet per character typed.
        bool const hidden = element.role == "password text";
        for (auto const until = Clock::now() + settle_limit; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
            held = text_of(found.object);
            if (hidden ? characters_in(held) == text.size() : held == text)
                return {};
        }
    }
    return make_error(page_failure(describe(element) + " holds \"" + held + "\" after typing \"" + text
                                   + "\"; the page holds:\n" + state_for_failure()));
}

Result<void> PageDriver::press(PageElement const& element, std::chrono::milliseconds limit)
{
    ASSIGN_OR_RETURN(Held const found, require(m_pid, element, limit, [this] { return state_for_failure(); }));
    // The page presses what is drawn at the element's middle: while the element still moves
    // (a dialog sliding in on a busy machine), that can be the backdrop, which closes it.
    auto previous = centre_of(found.object, describe(element));
    for (auto const until = Clock::now() + settle_limit; Clock::now() < until;) {
        std::this_thread::sleep_for(100ms);
        auto current = centre_of(found.object, describe(element));
        if (current.has_value() && previous.has_value() && *current == *previous)
            break;
        previous = std::move(current);
    }
    AtspiAction* action = atspi_accessible_get_action_iface(found.object);
    if (action == nullptr)
        return make_error(page_failure(describe(element) + " cannot be pressed"));
    GError* error = nullptr;
    gboolean const done = atspi_action_do_action(action, 0, &error);
    g_object_unref(action);
    if (error != nullptr) {
        std::string message = error->message;
        g_clear_error(&error);
        return make_error(page_failure("cannot press " + describe(element) + ": " + message));
    }
    if (!done)
        return make_error(page_failure("the page did not press " + describe(element)));
    return {};
}

Result<std::string> PageDriver::text(PageElement const& element, std::chrono::milliseconds limit)
{
    ASSIGN_OR_RETURN(Held const found, require(m_pid, element, limit, [this] { return state_for_failure(); }));
    return text_of(found.object);
}

std::string PageDriver::outline()
{
    Held application = application_of(m_pid);
    if (application.object == nullptr)
        return "(the program is not on the accessibility bus)\n";
    std::string lines;
    WalkBudget budget;
    Held unused;
    walk(
        application.object, 0, budget,
        [&](AtspiAccessible* candidate, int depth) {
            lines += std::string(static_cast<std::size_t>(depth) * 2, ' ') + role_of(candidate) + " '"
                     + name_of(candidate) + "'" + shown_text(candidate) + "\n";
            return false;
        },
        unused);
    return lines;
}

}
