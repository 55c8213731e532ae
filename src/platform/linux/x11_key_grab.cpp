#include "platform/linux/x11_key_grab.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

#include <X11/keysym.h>

#include <fmt/format.h>

#include "platform/linux/x11_display.h"

namespace parlavo::platform::linux {

namespace {

constexpr unsigned int key_modifier_bits =
    ShiftMask | LockMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;

// The keysym a key types without Shift where there is one, so that the key is found on
// any layout that has it.
KeySym key_symbol(ShortcutKey const& key)
{
    if (auto const* c = std::get_if<char32_t>(&key)) {
        if (*c >= U'A' && *c <= U'Z')
            return XK_a + (*c - U'A');
        // Latin-1 keysyms are their code points; the others are the code point in
        // Unicode's keysym range.
        return *c < 0x100 ? static_cast<KeySym>(*c) : static_cast<KeySym>(0x01000000 | *c);
    }
    if (auto const* f = std::get_if<FunctionKey>(&key))
        return XK_F1 + static_cast<KeySym>(f->number - 1);
    switch (std::get<NamedKey>(key)) {
    case NamedKey::Space:
        return XK_space;
    case NamedKey::Enter:
        return XK_Return;
    case NamedKey::Tab:
        return XK_Tab;
    case NamedKey::Escape:
        return XK_Escape;
    case NamedKey::Backspace:
        return XK_BackSpace;
    case NamedKey::Delete:
        return XK_Delete;
    case NamedKey::Insert:
        return XK_Insert;
    case NamedKey::Home:
        return XK_Home;
    case NamedKey::End:
        return XK_End;
    case NamedKey::PageUp:
        return XK_Prior;
    case NamedKey::PageDown:
        return XK_Next;
    case NamedKey::ArrowUp:
        return XK_Up;
    case NamedKey::ArrowDown:
        return XK_Down;
    case NamedKey::ArrowLeft:
        return XK_Left;
    case NamedKey::ArrowRight:
        return XK_Right;
    case NamedKey::CapsLock:
        return XK_Caps_Lock;
    case NamedKey::NumLock:
        return XK_Num_Lock;
    case NamedKey::ScrollLock:
        return XK_Scroll_Lock;
    case NamedKey::Pause:
        return XK_Pause;
    case NamedKey::PrintScreen:
        return XK_Print;
    case NamedKey::ContextMenu:
        return XK_Menu;
    }
    return NoSymbol;
}

// Which of the eight modifier bits the layout gave to the keys that type these keysyms.
class ModifierMap {
public:
    explicit ModifierMap(Display* display)
        : m_display(display)
        , m_map(XGetModifierMapping(display))
    {
    }
    ~ModifierMap() { XFreeModifiermap(m_map); }
    ModifierMap(ModifierMap const&) = delete;
    ModifierMap& operator=(ModifierMap const&) = delete;

    // 0 when no modifier holds any of them.
    unsigned int bit_of(std::initializer_list<KeySym> symbols) const
    {
        for (KeySym const symbol : symbols) {
            KeyCode const code = XKeysymToKeycode(m_display, symbol);
            if (code == 0)
                continue;
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < m_map->max_keypermod; ++i) {
                    if (m_map->modifiermap[modifier * m_map->max_keypermod + i] == code)
                        return 1U << modifier;
                }
            }
        }
        return 0;
    }

private:
    Display* m_display;
    XModifierKeymap* m_map;
};

unsigned int modifier_bits(Modifiers const& modifiers, ModifierMap const& map)
{
    unsigned int bits = 0;
    if (modifiers.control)
        bits |= ControlMask;
    if (modifiers.shift)
        bits |= ShiftMask;
    // The bits that nearly every layout uses, for a map that lacks the keys.
    auto const or_usual = [](unsigned int bit, unsigned int usual) { return bit != 0 ? bit : usual; };
    if (modifiers.alt)
        bits |= or_usual(map.bit_of({XK_Alt_L, XK_Alt_R, XK_Meta_L}), Mod1Mask);
    if (modifiers.super)
        bits |= or_usual(map.bit_of({XK_Super_L, XK_Super_R}), Mod4Mask);
    return bits;
}

// Every combination of the lock bits, starting with none of them.
std::vector<unsigned int> lock_states(ModifierMap const& map, unsigned int modifiers)
{
    std::vector<unsigned int> locks = {LockMask};
    for (unsigned int const bit : {map.bit_of({XK_Num_Lock}), map.bit_of({XK_Scroll_Lock})}) {
        // A lock sharing a bit with the shortcut's own modifiers would turn the shortcut
        // into another one.
        if (bit != 0 && (bit & modifiers) == 0 && std::find(locks.begin(), locks.end(), bit) == locks.end())
            locks.push_back(bit);
    }
    std::vector<unsigned int> states = {0};
    for (unsigned int const lock : locks) {
        auto const count = states.size();
        for (std::size_t i = 0; i < count; ++i)
            states.push_back(states[i] | lock);
    }
    return states;
}

}

OsResult<X11KeyGrab> X11KeyGrab::grab(Display* display, Shortcut const& shortcut)
{
    KeySym const symbol = key_symbol(shortcut.key);
    KeyCode const code = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
    if (code == 0)
        return os_error(fmt::format("no key of the keyboard types the key of {}", shortcut.text()));
    ModifierMap const map(display);
    unsigned int const modifiers = modifier_bits(shortcut.modifiers, map);
    X11KeyGrab grab(display, code, modifiers, lock_states(map, modifiers));

    X11ErrorTrap trap(display);
    Window const root = DefaultRootWindow(display);
    for (unsigned int const locks : grab.m_lock_states)
        XGrabKey(display, code, modifiers | locks, root, False, GrabModeAsync, GrabModeAsync);
    // The grabs that succeeded are ours until the failed one's owner lets go; the grab's
    // destructor releases them, and releasing one that is not ours is no error.
    if (auto const error = trap.sync()) {
        if (trap.error_code() == BadAccess)
            return os_error(fmt::format("another program holds {} already", shortcut.text()));
        return os_error(fmt::format("the X server refused to grab {}: {}", shortcut.text(), *error));
    }
    return grab;
}

X11KeyGrab::X11KeyGrab(Display* display, KeyCode key_code, unsigned int modifiers,
                       std::vector<unsigned int> lock_states)
    : m_display(display)
    , m_key_code(key_code)
    , m_modifiers(modifiers)
    , m_lock_states(std::move(lock_states))
{
}

X11KeyGrab::X11KeyGrab(X11KeyGrab&& other) noexcept
    : m_display(std::exchange(other.m_display, nullptr))
    , m_key_code(other.m_key_code)
    , m_modifiers(other.m_modifiers)
    , m_lock_states(std::move(other.m_lock_states))
{
}

X11KeyGrab::~X11KeyGrab()
{
    if (m_display == nullptr)
        return;
    X11ErrorTrap trap(m_display);
    Window const root = DefaultRootWindow(m_display);
    for (unsigned int const locks : m_lock_states)
        XUngrabKey(m_display, m_key_code, m_modifiers | locks, root);
    // Waited for, so that once we let go another program can take the combination.
    (void)trap.sync();
}

bool X11KeyGrab::matches(XKeyEvent const& press) const
{
    unsigned int lock_bits = 0;
    for (unsigned int const locks : m_lock_states)
        lock_bits |= locks;
    return press.keycode == m_key_code && (press.state & key_modifier_bits & ~lock_bits) == m_modifiers;
}

}
