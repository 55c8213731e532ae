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
//
// With PARLAVO_STAND_IN_FIELD naming a file, the focused field is that file instead, and
// outlives the stand-in as an application's field outlives its helper: a JSON object with
// the field's "text", its "caret" (a byte offset) and, under "on_insert", what an insertion
// does: "insert" (the default), "insert then hang" (the text goes in, the answer never
// comes) or "hang" (nothing goes in, no answer comes).

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/linux/accessibility_protocol.h"
#include "text/characters.h"

namespace {

using namespace parlavo::platform;
using namespace std::chrono_literals;

std::uint32_t utf16_units(std::string_view text)
{
    std::uint32_t units = 0;
    for (auto const& c : parlavo::text::characters(text))
        units += c.code_point > 0xFFFF ? 2 : 1;
    return units;
}

// The field kept in the file that PARLAVO_STAND_IN_FIELD names.
class FieldFile {
public:
    explicit FieldFile(std::string path)
        : m_path(std::move(path))
    {
    }

    nlohmann::json read() const
    {
        std::ifstream in(m_path);
        return nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}), nullptr, false);
    }

    void write(nlohmann::json const& field) const
    {
        std::ofstream(m_path, std::ios::trunc) << field.dump() << std::flush;
    }

private:
    std::string m_path;
};

class StandInFields final : public Accessibility {
public:
    explicit StandInFields(std::optional<FieldFile> file)
        : m_file(std::move(file))
    {
    }

    std::optional<FocusedText> focused_text_with_caret() override
    {
        if (!m_file)
            return FocusedText{"stand-in", 3};
        auto const field = m_file->read();
        auto const text = field.value("text", std::string());
        if (text.empty())
            return std::nullopt;
        return FocusedText{text, utf16_units(std::string_view(text).substr(0, field.value("caret", 0u)))};
    }
    std::optional<std::string> focused_element_text() override
    {
        if (m_file)
            return m_file->read().value("text", std::string());
        return "pid:" + std::to_string(::getpid());
    }
    std::optional<std::string> selected_text() override { return std::nullopt; }
    AccessibilityInsertion insert_at_caret(std::string const& text, std::int64_t) override
    {
        if (text == "slow")
            std::this_thread::sleep_for(100ms);
        if (!m_file)
            return AccessibilityInserted{};
        auto field = m_file->read();
        auto const on_insert = field.value("on_insert", std::string("insert"));
        if (on_insert != "hang") {
            auto const caret = field.value("caret", 0u);
            field["text"] = field.value("text", std::string()).insert(caret, text);
            field["caret"] = caret + text.size();
            m_file->write(field);
        }
        if (on_insert != "insert")
            std::this_thread::sleep_for(60s);
        return AccessibilityInserted{};
    }

private:
    std::optional<FieldFile> m_file;
};

}

int main()
{
    std::optional<FieldFile> file;
    if (char const* path = std::getenv("PARLAVO_STAND_IN_FIELD"))
        file.emplace(path);
    StandInFields fields(std::move(file));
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
