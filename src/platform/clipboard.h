#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/os_result.h"

namespace parlavo::platform {

// Everything the clipboard offered at one moment, in each of the formats it offered, so it
// can be put back exactly as it was (an image stays an image).
struct ClipboardContent {
    struct Format {
        std::string type;  // the format's name: "UTF8_STRING", "image/png", ...
        std::string data;  // its bytes
    };
    std::vector<Format> formats;  // empty: the clipboard held nothing
};

// The desktop clipboard. Our own content is offered by a selection owner that serves paste
// requests on its own thread, so a target can paste while the caller sleeps. Reads wait at
// most a short, fixed time for the clipboard's owner. Any thread may call; calls are
// serialised. Contents never reach a log line.
class Clipboard {
public:
    virtual ~Clipboard();

    // The clipboard's text; an error when it is empty, holds no text, or its owner does
    // not answer in time.
    virtual OsResult<std::string> read_text() = 0;
    // Offers `text` as the clipboard's content.
    virtual OsResult<void> write_text(std::string text) = 0;
    // Everything the clipboard holds now, in every format its owner offers.
    virtual OsResult<ClipboardContent> save() = 0;
    // Offers `content` again as it was saved; an empty content empties the clipboard.
    virtual OsResult<void> restore(ClipboardContent content) = 0;
    // The text the user has selected in the program in front (the primary selection, while
    // that program holds it), read without sending any key; an error when nothing is
    // selected there.
    virtual OsResult<std::string> read_selection() = 0;
};

}
