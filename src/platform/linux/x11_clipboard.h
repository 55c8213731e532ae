#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>

#include "platform/clipboard.h"

namespace parlavo::platform::linux {

class X11ClipboardThread;

struct X11ClipboardLimits {
    // Each answer of another program that owns the clipboard.
    std::chrono::milliseconds reply{500};
    // One whole call, large transfers and every format of a save included.
    std::chrono::milliseconds transfer{5000};
    // The bytes one read or one save keeps; a larger format is left out of a save.
    std::size_t max_bytes = std::size_t{64} << 20;
};

// The CLIPBOARD selection of an X11 desktop (and PRIMARY for the text the user selected in
// the program in front: its owner must be the client of the active window).
// Writing makes us the selection's owner: our clipboard thread serves other programs'
// paste requests from then on, until another program copies something. Reads ask the
// owner for a format and wait at most the limits above; reads of our own content are
// answered from it.
//
// Any thread may call; calls are serialised. Contents never reach a log line.
class X11Clipboard final : public Clipboard {
public:
    // Fails when there is no X display.
    static OsResult<std::unique_ptr<X11Clipboard>> create(X11ClipboardLimits limits = {});
    ~X11Clipboard() override;

    OsResult<std::string> read_text() override;
    OsResult<void> write_text(std::string text) override;
    OsResult<ClipboardContent> save() override;
    OsResult<void> restore(ClipboardContent content) override;
    OsResult<std::string> read_selection() override;

private:
    X11Clipboard(std::unique_ptr<X11ClipboardThread> thread, X11ClipboardLimits limits);

    template <typename T, typename Work> OsResult<T> call(Work work);

    X11ClipboardLimits m_limits;
    std::mutex m_call_mutex;
    std::unique_ptr<X11ClipboardThread> m_thread;
};

}
