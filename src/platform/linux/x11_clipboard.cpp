#include "platform/linux/x11_clipboard.h"

#include <algorithm>
#include <exception>
#include <future>

#include "devlog/log.h"
#include "platform/linux/selection_formats.h"
#include "platform/linux/x11_clipboard_thread.h"

namespace parlavo::platform::linux {

namespace {

constexpr std::string_view x11_clipboard_log_target = "parlavo_lib::platform::linux::x11_clipboard";

// What the clipboard thread may need beyond a call's own limit to take the call up.
constexpr auto hand_over_margin = std::chrono::seconds(1);

using Outcome = X11SelectionReader::Conversion::Outcome;

struct TextSource {
    Atom selection;
    char const* empty;    // no program owns the selection
    char const* no_text;  // its owner offers no text
};

OsResult<std::string> read_text_of(X11ClipboardThread& thread, TextSource source, SteadyTime deadline,
                                   std::size_t max_bytes)
{
    if (auto own = thread.owner().owned(source.selection)) {
        auto text = text_of(*own);
        if (!text)
            return os_error(source.no_text);
        return std::move(*text);
    }
    if (XGetSelectionOwner(thread.display().get(), source.selection) == None)
        return os_error(source.empty);
    auto const& atoms = thread.atoms();
    for (Atom const target : {atoms.utf8_string, atoms.utf8_plain, atoms.latin1_string}) {
        auto converted = thread.reader().convert(source.selection, target, deadline, max_bytes);
        if (!converted.has_value())
            return os_error(converted.error());
        if (converted->outcome == Outcome::TooLarge)
            return os_error(fmt::format("the text is longer than {} bytes", max_bytes));
        if (converted->outcome == Outcome::Refused || converted->value.format != 8)
            continue;
        if (converted->value.type == XA_STRING)
            return utf8_from_latin1(converted->value.bytes);
        return std::move(converted->value.bytes);
    }
    return os_error(source.no_text);
}

// PRIMARY holds whatever was last highlighted anywhere on the desktop, often in a program
// other than the one the user now works in: it is that program's selection only while the
// program owns it.
bool owned_by_program_in_front(X11Display& display, Atom selection)
{
    Window const owner = XGetSelectionOwner(display.get(), selection);
    auto const front = active_window(display);
    return owner != None && front.has_value() && same_client(display.get(), owner, *front);
}

// Every format the clipboard's owner lists, each as the owner sends it. A format that is
// refused, does not fit the size left, or comes as another type or as 16- or 32-bit items
// is left out: it could not be offered again exactly as it was. So is a format the owner
// does not send in time: a toolkit converting a long text into a legacy encoding can take
// longer than the reply limit on a busy machine, and giving up on the whole save for it would
// empty the user's clipboard after the paste, the text the owner did send included.
OsResult<ClipboardContent> save_clipboard(X11ClipboardThread& thread, SteadyTime deadline, std::size_t max_bytes)
{
    auto const& atoms = thread.atoms();
    X11Display& display = thread.display();
    if (auto own = thread.owner().owned(atoms.clipboard))
        return std::move(*own);
    if (XGetSelectionOwner(display.get(), atoms.clipboard) == None)
        return ClipboardContent{};

    auto listed = thread.reader().convert(atoms.clipboard, atoms.targets, deadline, max_bytes);
    if (!listed.has_value())
        return os_error(listed.error());
    if (listed->outcome != Outcome::Received || listed->value.type != XA_ATOM)
        return os_error("the clipboard's owner does not list its formats");

    ClipboardContent content;
    std::size_t total = 0;
    std::vector<unsigned long> seen;
    for (unsigned long const target : long_items(listed->value)) {
        if (target == None || std::find(seen.begin(), seen.end(), target) != seen.end())
            continue;
        seen.push_back(target);
        std::string name = display.atom_name(target);
        if (name.empty() || is_meta_target(name))
            continue;
        if (std::chrono::steady_clock::now() >= deadline) {
            PLOG_WARN(x11_clipboard_log_target,
                      "Clipboard format {} and those after it left out of the saved clipboard: no time "
                      "left",
                      name);
            break;
        }
        auto converted = thread.reader().convert(atoms.clipboard, target, deadline, max_bytes - total);
        if (!converted.has_value()) {
            PLOG_WARN(x11_clipboard_log_target, "Clipboard format {} left out of the saved clipboard: {}", name,
                      converted.error());
            continue;
        }
        if (converted->outcome == Outcome::TooLarge) {
            PLOG_WARN(x11_clipboard_log_target,
                      "Clipboard format {} left out of the saved clipboard: more than the {} bytes left", name,
                      max_bytes - total);
            continue;
        }
        if (converted->outcome == Outcome::Refused)
            continue;
        if (converted->value.format != 8 || converted->value.type != target) {
            PLOG_DEBUG(x11_clipboard_log_target,
                       "Clipboard format {} left out of the saved clipboard: sent as {} in {}-bit items", name,
                       display.atom_name(converted->value.type), converted->value.format);
            continue;
        }
        total += converted->value.bytes.size();
        content.formats.push_back({std::move(name), std::move(converted->value.bytes)});
    }
    PLOG_DEBUG(x11_clipboard_log_target, "Clipboard saved: {} formats, {} bytes", content.formats.size(), total);
    return content;
}

}

OsResult<std::unique_ptr<X11Clipboard>> X11Clipboard::create(X11ClipboardLimits limits)
{
    auto thread = X11ClipboardThread::start(limits.reply, limits.transfer);
    if (!thread.has_value())
        return os_error(thread.error());
    return std::unique_ptr<X11Clipboard>(new X11Clipboard(std::move(*thread), limits));
}

X11Clipboard::X11Clipboard(std::unique_ptr<X11ClipboardThread> thread, X11ClipboardLimits limits)
    : m_limits(limits)
    , m_thread(std::move(thread))
{
}

X11Clipboard::~X11Clipboard() = default;

// Runs `work` on the clipboard thread and waits for its answer, at most the call's limit.
template <typename T, typename Work> OsResult<T> X11Clipboard::call(Work work)
{
    std::lock_guard lock(m_call_mutex);
    auto reply = std::make_shared<std::promise<OsResult<T>>>();
    auto answer = reply->get_future();
    auto const deadline = std::chrono::steady_clock::now() + m_limits.transfer;
    m_thread->post([reply, deadline, work = std::move(work)](X11ClipboardThread& thread) {
        try {
            reply->set_value(work(thread, deadline));
        } catch (std::exception const& error) {
            reply->set_value(os_error(std::string("the clipboard failed: ") + error.what()));
        }
    });
    if (answer.wait_until(deadline + hand_over_margin) != std::future_status::ready)
        return os_error("the clipboard did not answer in time");
    return answer.get();
}

OsResult<std::string> X11Clipboard::read_text()
{
    return call<std::string>([max_bytes = m_limits.max_bytes](X11ClipboardThread& thread, SteadyTime deadline) {
        TextSource const source{thread.atoms().clipboard, "the clipboard is empty", "the clipboard holds no text"};
        return read_text_of(thread, source, deadline, max_bytes);
    });
}

OsResult<std::string> X11Clipboard::read_selection()
{
    return call<std::string>(
        [max_bytes = m_limits.max_bytes](X11ClipboardThread& thread, SteadyTime deadline) -> OsResult<std::string> {
            TextSource const source{thread.atoms().primary, "nothing is selected", "the selection holds no text"};
            if (!owned_by_program_in_front(thread.display(), source.selection))
                return os_error("the program in front has nothing selected");
            return read_text_of(thread, source, deadline, max_bytes);
        });
}

OsResult<void> X11Clipboard::write_text(std::string text)
{
    return call<void>([content = text_formats(text)](X11ClipboardThread& thread, SteadyTime deadline) {
        return thread.owner().own(thread.atoms().clipboard, content, deadline);
    });
}

OsResult<ClipboardContent> X11Clipboard::save()
{
    return call<ClipboardContent>([max_bytes = m_limits.max_bytes](X11ClipboardThread& thread, SteadyTime deadline) {
        return save_clipboard(thread, deadline, max_bytes);
    });
}

// An empty content is offered as a clipboard without formats: pasting gets nothing, as it
// would have before.
OsResult<void> X11Clipboard::restore(ClipboardContent content)
{
    return call<void>([content = std::move(content)](X11ClipboardThread& thread, SteadyTime deadline) {
        return thread.owner().own(thread.atoms().clipboard, content, deadline);
    });
}

}
