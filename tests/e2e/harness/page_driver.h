#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

#include "core/result.h"
#include "xtest_input.h"

// The main window's page as a user reaches it, through the accessibility bus: WebKitGTK
// publishes the page's elements there with their roles and names (what a screen reader
// says), so a field is found as "the entry named E-mail" and filled, a button pressed, a
// heading read. Only what is on screen is in the tree: hidden sub-views are not found. The
// page's fields offer no editing over the bus, so text goes in as a user puts it there: a
// click into the field at the place the bus reports, and the keys typed (XTest).
//
// Every call looks the element up again (the page replaces its markup freely) and is bounded
// by its limit. One test thread uses an object.
namespace parlavo::e2e {

// An element as AT-SPI names it: its role name ("entry", "password text", "push button",
// "heading", "check box") and its accessible name (the label or text a user sees).
struct PageElement {
    std::string role;
    std::string name;
    // Which of the elements with this role and name, in page order: the unnamed check boxes
    // of a settings tab are told apart by their place.
    int index = 0;
};

class PageDriver {
public:
    // The page of the program with process id `pid`; `input` types and clicks into it. A
    // failure saves a screenshot named after `name` in the e2e output folder.
    PageDriver(pid_t pid, XTestInput& input, std::string name = "page");

    // Waits until the element is on the page.
    Result<void> wait_for(PageElement const& element, std::chrono::milliseconds limit);
    // Waits until the element is no longer on the page.
    Result<void> wait_until_gone(PageElement const& element, std::chrono::milliseconds limit);
    bool present(PageElement const& element);

    // Waits until some element shows text that contains `text` (a notice's message, a list
    // entry), or until none does any more.
    Result<void> wait_for_text(std::string const& text, std::chrono::milliseconds limit);
    Result<void> wait_until_text_gone(std::string const& text, std::chrono::milliseconds limit);
    bool shows_text(std::string const& text);

    // Clicks into an editable element, selects what it holds and types `text` over it
    // (printable ASCII).
    Result<void> set_text(PageElement const& element, std::string const& text,
                          std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Presses a button or link (its first action: "press" or "click").
    Result<void> press(PageElement const& element, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The element's text (an entry's content, a paragraph's words).
    Result<std::string> text(PageElement const& element, std::chrono::milliseconds limit = std::chrono::seconds(10));

    // Every element on the page as "role 'name' [text]" lines, indented by depth: for failure
    // messages.
    std::string outline();

private:
    // The outline and a screenshot of the screen, for a failure message.
    std::string state_for_failure();

    pid_t m_pid;
    XTestInput& m_input;
    std::string m_name;
    int m_failures = 0;
};

}
