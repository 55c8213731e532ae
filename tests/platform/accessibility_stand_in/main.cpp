// A stand-in for the accessibility helper program that answers like it without AT-SPI and
// misbehaves when asked to: the text of an insert_at_caret request names what it does.
//
//   "hang"          never answers
//   "die"           ends without answering
//   "garble"        answers with a line that is not JSON
//   "wrong answer"  answers with a line shaped like the answer to another call
//   "leave"         answers, then ends
//   "linger"        answers, and stays on after its input ends
//   "slow"          answers after a moment
//
// Every other request gets a normal answer; focused_element_text reads "pid:<its process id>",
// so that tests can tell one helper from the next.

#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include "platform/linux/accessibility_protocol.h"

namespace {

using namespace parlavo::platform;
using namespace std::chrono_literals;

class StandInFields final : public Accessibility {
public:
    std::optional<FocusedText> focused_text_with_caret() override { return FocusedText{"stand-in", 3}; }
    std::optional<std::string> focused_element_text() override { return "pid:" + std::to_string(::getpid()); }
    std::optional<std::string> selected_text() override { return std::nullopt; }
    AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t) override
    {
        if (text == "slow")
            std::this_thread::sleep_for(100ms);
        return AccessibilityInserted{};
    }
};

}

int main()
{
    StandInFields fields;
    bool linger = false;
    std::string line;
    while (std::getline(std::cin, line)) {
        auto const request = linux::parse_request_line(line);
        std::string const act =
            request.has_value() && request->call == linux::AccessibilityCall::InsertAtCaret ? request->text : "";
        if (act == "hang")
            std::this_thread::sleep_for(60s);
        if (act == "die")
            ::_exit(3);
        if (act == "garble") {
            std::cout << "{not json" << std::endl;
            continue;
        }
        if (act == "wrong answer") {
            std::cout << R"({"value":"text"})" << std::endl;
            continue;
        }
        std::cout << linux::answer_line(fields, line) << std::endl;
        if (act == "leave")
            return 0;
        linger = linger || act == "linger";
    }
    if (linger)
        std::this_thread::sleep_for(60s);
    return 0;
}
