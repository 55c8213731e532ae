#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "scenario_steps.h"
#include "support/result_assertions.h"

// The program killed (SIGKILL) while it saves the user's settings and history, then started
// again on the same data folder, a few times over: every store file still parses, whatever
// the program said it had saved before the kill is still there, and the user finds the
// program as it was (signed in, no file set aside as unreadable). The kill is timed by the
// program's own writes, seen through inotify on the data folder, so that it lands inside a
// save: while it is written, once it is flushed, just after its rename, and at random later.
namespace parlavo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::ScriptedReply;
using testing::SpeechScript;

// A page step of a running program takes well under this even on a loaded machine (a dialog
// once took more than 8 s to reach the accessibility tree on two busy cores); a step that meets
// the killed program fails as soon as the program has ended.
constexpr auto step_limit = 30s;
constexpr auto kill_limit = 20s;
constexpr auto restart_home_limit = 60s;
constexpr auto clean_up_limit = 20s;
// Steps of a round (adding words and dictating, in turn) before its moment must have come.
constexpr int max_steps = 8;

// The stand-in for the correction service puts this in front of what it was sent.
constexpr std::string_view corrected_prefix = "Noted: ";

PageElement const welcome_heading{"heading", "Bem-vindo de volta"};
PageElement const add_button{"push button", "+ ADICIONAR"};
PageElement const word_field{"entry", "Palavra ou expressão"};
PageElement const submit_button{"push button", "ADICIONAR PALAVRA"};

// When the kill comes: at an inotify event of kind `event` on a file of the data folder whose
// name starts with `file`, after `after` such events have passed (so that some saves of the
// round finish first), and then after a random wait of up to `spread` (none when zero).
struct KillMoment {
    std::string_view name;
    std::string_view file;
    std::uint32_t event;
    int after = 1;
    std::chrono::milliseconds spread{0};
};

// The store's own name matches its temporary files too, so the moments are those of the
// program's writes to that store whichever way it writes.
KillMoment const moments[] = {
    {.name = "while a settings save writes", .file = "settings.json", .event = IN_MODIFY},
    {.name = "once a history save has flushed and closed what it wrote",
     .file = "history.json",
     .event = IN_CLOSE_WRITE},
    {.name = "just after a history save renamed its file into place", .file = "history.json", .event = IN_MOVED_TO},
    {.name = "somewhere in the work that follows a settings save",
     .file = "settings.json",
     .event = IN_CLOSE_WRITE,
     .spread = 1500ms},
};

// Kills the program with SIGKILL at a moment of its writes to the data folder, seen from a
// thread of its own. The test reaps the program only after the switch fired or went away, so
// the process id cannot name another process meanwhile.
class KillSwitch {
public:
    KillSwitch(pid_t pid, std::filesystem::path const& folder, KillMoment moment, std::chrono::milliseconds wait)
        : m_pid(pid)
        , m_moment(moment)
        , m_wait(wait)
        , m_inotify(::inotify_init1(IN_CLOEXEC))
        , m_stop(::eventfd(0, EFD_CLOEXEC))
    {
        if (m_inotify < 0 || m_stop < 0 || ::inotify_add_watch(m_inotify, folder.c_str(), moment.event) < 0) {
            m_error = fmt::format("cannot watch {}: {}", folder.string(), std::strerror(errno));
            return;
        }
        m_thread = std::thread([this] { watch(); });
    }
    ~KillSwitch()
    {
        std::uint64_t const one = 1;
        if (m_thread.joinable()) {
            [[maybe_unused]] auto const written = ::write(m_stop, &one, sizeof one);
            m_thread.join();
        }
        for (int fd : {m_inotify, m_stop}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    KillSwitch(KillSwitch const&) = delete;
    KillSwitch& operator=(KillSwitch const&) = delete;

    std::string const& error() const { return m_error; }
    bool fired() const { return m_fired; }

private:
    void watch()
    {
        alignas(inotify_event) char buffer[4096];
        while (true) {
            pollfd ready[2] = {{.fd = m_inotify, .events = POLLIN, .revents = 0},
                               {.fd = m_stop, .events = POLLIN, .revents = 0}};
            if (::poll(ready, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (ready[1].revents != 0)
                return;
            auto const length = ::read(m_inotify, buffer, sizeof buffer);
            for (char const* at = buffer; length > 0 && at < buffer + length;) {
                auto const* event = reinterpret_cast<inotify_event const*>(at);
                at += sizeof(inotify_event) + event->len;
                std::string_view const name = event->len > 0 ? std::string_view(event->name) : std::string_view();
                bool const matches = (event->mask & m_moment.event) != 0 && name.starts_with(m_moment.file);
                if (matches && m_seen++ == m_moment.after)
                    return fire();
            }
        }
    }

    void fire()
    {
        if (m_wait > 0ms) {
            pollfd stop{.fd = m_stop, .events = POLLIN, .revents = 0};
            if (::poll(&stop, 1, static_cast<int>(m_wait.count())) != 0)
                return;
        }
        ::kill(m_pid, SIGKILL);
        m_fired = true;
    }

    pid_t m_pid;
    KillMoment m_moment;
    std::chrono::milliseconds m_wait;
    int m_seen = 0;
    int m_inotify;
    int m_stop;
    std::string m_error;
    std::atomic<bool> m_fired = false;
    std::thread m_thread;
};

// The final texts of the dictations whose history entry a run of the program stored, read
// from its log. The pipeline completes one dictation at a time, so the n-th "Session metrics"
// line (logged once the entry was stored) closes the n-th "Final result".
std::vector<std::string> reported_history(std::string const& log)
{
    std::vector<std::string> finals;
    std::size_t completed = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("Session metrics:") != std::string::npos)
            ++completed;
        constexpr std::string_view final_result = "Final result (";
        if (auto const at = line.find(final_result); at != std::string::npos) {
            auto const text = line.find("): ", at);
            if (text != std::string::npos)
                finals.push_back(line.substr(text + 3));
        }
    }
    finals.resize(std::min(finals.size(), completed));
    return finals;
}

// What the settings records the program uploaded from request `from` on held: their
// dictionary words, and whether one had the tutorial done. It uploads a record only once it
// has stored it, so these are changes it had saved; more parts of the page than the
// dictionary save the record (the tutorial's end does), so counting the "Settings saved"
// lines would not say which words a save carried.
struct UploadedSettings {
    std::set<std::string> words;
    bool tutorial_completed = false;
};

UploadedSettings uploaded_settings(EndToEndSession& session, std::size_t from)
{
    UploadedSettings uploaded;
    auto const uploads = session.api().http().requests_to("/v1/settings");
    for (std::size_t i = from; i < uploads.size(); ++i) {
        if (uploads[i].method != "PUT")
            continue;
        auto const settings = uploads[i].json().value("settings", nlohmann::json::object());
        for (auto const& entry : settings.value("dictionary", nlohmann::json::array()))
            uploaded.words.insert(entry.value("word", ""));
        uploaded.tutorial_completed = uploaded.tutorial_completed || settings.value("tutorial_completed", false);
    }
    return uploaded;
}

// The data folder's files: the store files parsed, the temporary files saves left behind,
// and whatever else is there.
struct DataFolder {
    std::map<std::string, nlohmann::json> stores;
    std::set<std::string> temporaries;
    std::set<std::string> others;
    // The store files that did not parse as a JSON object, with their content.
    std::vector<std::string> broken;

    nlohmann::json history_entries() const
    {
        auto const found = stores.find("history.json");
        if (found == stores.end())
            return nlohmann::json::array();
        return found->second.value("dictation_history", nlohmann::json::object())
            .value("entries", nlohmann::json::array());
    }
    nlohmann::json correction_pairs() const
    {
        auto const found = stores.find("personalization.json");
        return found == stores.end() ? nlohmann::json::array()
                                     : found->second.value("correction_pairs", nlohmann::json::array());
    }
    nlohmann::json settings() const
    {
        auto const found = stores.find("settings.json");
        return found == stores.end() ? nlohmann::json::object()
                                     : found->second.value("app_settings", nlohmann::json::object());
    }
};

DataFolder read_data_folder(EndToEndSession const& session)
{
    DataFolder folder;
    for (auto const& entry : std::filesystem::directory_iterator(session.data_dir())) {
        auto const name = entry.path().filename().string();
        if (name.find(".tmp-") != std::string::npos) {
            folder.temporaries.insert(name);
        } else if (name.ends_with(".json")) {
            auto content = session.read_store(name);
            if (content.has_value() && content->is_object())
                folder.stores.emplace(name, std::move(*content));
            else
                folder.broken.push_back(content.has_value() ? name + ": " + content->dump()
                                                            : content.error().to_string());
        } else {
            folder.others.insert(name);
        }
    }
    return folder;
}

bool any_temporary_of(DataFolder const& folder, std::vector<std::string_view> const& stores)
{
    return std::any_of(folder.temporaries.begin(), folder.temporaries.end(), [&](std::string const& name) {
        return std::any_of(stores.begin(), stores.end(),
                           [&](std::string_view store) { return name.starts_with(store); });
    });
}

std::set<std::string> dictionary_words(nlohmann::json const& settings)
{
    std::set<std::string> words;
    for (auto const& entry : settings.value("dictionary", nlohmann::json::array()))
        words.insert(entry.value("word", ""));
    return words;
}

std::set<std::string> history_texts(nlohmann::json const& entries)
{
    std::set<std::string> texts;
    for (auto const& entry : entries)
        texts.insert(entry.value("text", ""));
    return texts;
}

// What the folder must show: every file parses, none was set aside as unreadable, and
// everything reported saved is there: the words, the tutorial done, the dictations and their
// corrections (each dictation stores its correction pair before it reports its end).
void expect_saves_kept(DataFolder const& folder, UploadedSettings const& settings_saved,
                       std::set<std::string> const& texts)
{
    EXPECT_EQ(folder.broken, std::vector<std::string>{});
    EXPECT_EQ(folder.others, std::set<std::string>{});
    auto const settings = folder.settings();
    EXPECT_EQ(settings.value("onboarding_completed", false), true) << settings.dump(2);
    if (settings_saved.tutorial_completed)
        EXPECT_EQ(settings.value("tutorial_completed", false), true) << settings.dump(2);
    auto const stored_words = dictionary_words(settings);
    for (auto const& word : settings_saved.words)
        EXPECT_TRUE(stored_words.contains(word)) << "the saved word " << word << " is gone: " << settings.dump(2);
    auto const stored_texts = history_texts(folder.history_entries());
    auto const pairs = folder.correction_pairs();
    for (auto const& text : texts) {
        EXPECT_TRUE(stored_texts.contains(text)) << "the saved dictation \"" << text << "\" is gone";
        nlohmann::json const pair = {{"raw", text.substr(corrected_prefix.size())}, {"corrected", text}};
        EXPECT_NE(std::find(pairs.begin(), pairs.end(), pair), pairs.end())
            << "the correction of \"" << text << "\" is gone: " << pairs.dump(2);
    }
}

// An earlier history of some size, so that each append rewrites a file of a few hundred
// kilobytes and a save takes long enough for a kill to meet it.
nlohmann::json earlier_history()
{
    auto entries = nlohmann::json::array();
    std::string const words = "the quick brown fox jumps over the lazy dog and keeps on running far away ";
    for (int n = 0; n < 120; ++n) {
        std::string text;
        for (int repeat = 0; repeat < 10; ++repeat)
            text += words;
        text += fmt::format("earlier {}", n);
        auto const id = 1'700'000'000'000 + (120 - n) * 60'000;
        entries.push_back({{"duration_ms", 4000},
                           {"id", std::to_string(id)},
                           {"llm_corrected", true},
                           {"raw_text", text},
                           {"target_app", "gedit"},
                           {"text", text},
                           {"timestamp", "2023-11-14T22:13:20Z"},
                           {"word_count", 151}});
    }
    return {{"dictation_history", {{"entries", entries}}}};
}

// Each page call looks for the program until its limit: once the kill has come, the rest of
// the step is left out.
Result<void> add_word(EndToEndSession& session, KillSwitch const& kill, std::string const& word)
{
    auto& page = session.page();
    RETURN_IF_ERROR(page.press(add_button, step_limit));
    if (kill.fired())
        return {};
    RETURN_IF_ERROR(page.set_text(word_field, word, step_limit));
    if (kill.fired())
        return {};
    return page.press(submit_button, step_limit);
}

// A press while the previous dictation is still being processed is ignored, as it is for a
// user: the next dictation waits until the program has finished the `done` ones of this run
// (the main window is in front, so each ends without an injection).
Result<void> dictate_words(EndToEndSession& session, KillSwitch const& kill, std::size_t done, std::string const& words)
{
    bool const idle =
        eventually([&] { return kill.fired() || log_count(session, "target is own app, skipping injection") >= done; },
                   kill_limit);
    if (kill.fired())
        return {};
    if (!idle)
        return make_error(core::OtherError{"the previous dictation never ended", {}});
    // The pipeline goes back to idle just after that line.
    if (done > 0)
        std::this_thread::sleep_for(700ms);
    session.speech().script_next_session(SpeechScript::answering(words));
    return session.dictate("one more entry");
}

class KillDuringSaveTest : public ScenarioTest { };

TEST_F(KillDuringSaveTest, NothingSavedIsLostAndNoFileBreaksWhenTheProgramIsKilledWhileSaving)
{
    SessionOptions options;
    options.store_files.emplace_back("history.json", earlier_history());
    ASSERT_OK_AND_ASSIGN(auto session, start_signed_in(std::move(options)));
    // Every dictation is corrected, so each also stores a correction pair.
    session->api().http().handle("POST", "/v1/correct", [](testing::RecordedRequest const& request) {
        return ScriptedReply::json(
            200, {{"corrected_text", std::string(corrected_prefix) + request.json().value("text", "")}});
    });
    auto const earliest = history_texts(read_data_folder(*session).history_entries());
    ASSERT_EQ(earliest.size(), 120u);

    std::random_device seed_source;
    auto const seed = seed_source();
    std::mt19937 random(seed);
    RecordProperty("seed", std::to_string(seed));

    UploadedSettings saved_settings;
    std::set<std::string> saved_texts;
    int kills_inside_a_write = 0;
    for (std::size_t round = 0; round < std::size(moments); ++round) {
        auto const& moment = moments[round];
        SCOPED_TRACE(fmt::format("round {}: the kill comes {} (seed {})", round + 1, moment.name, seed));
        ASSERT_OK(open_view(*session, "Dicionário"));
        ASSERT_OK(session->page().wait_for(add_button, step_limit));

        auto const uploads_before = session->api().http().requests_to("/v1/settings").size();
        auto const wait = std::chrono::milliseconds(
            std::uniform_int_distribution<std::chrono::milliseconds::rep>(0, moment.spread.count())(random));
        {
            KillSwitch kill(session->program().pid(), session->data_dir(), moment, wait);
            ASSERT_EQ(kill.error(), "");
            std::size_t dictations = 0;
            for (int step = 0; step < max_steps && !kill.fired(); ++step) {
                Result<void> done;
                if (step % 2 == 0) {
                    done = add_word(*session, kill, fmt::format("round{}word{}", round + 1, step / 2 + 1));
                } else {
                    done = dictate_words(*session, kill, dictations++,
                                         fmt::format("round {} entry {}", round + 1, step / 2 + 1));
                }
                // A step the kill cut short fails; any other failure is the program's.
                if (!done.has_value() && !kill.fired())
                    ADD_FAILURE() << "step " << step << " failed before the kill: " << done.error().to_string();
            }
            ASSERT_TRUE(eventually([&] { return kill.fired(); }, kill_limit))
                << "the program never came to the moment of the kill; its log:\n"
                << session->program().log();
        }
        ASSERT_EQ(session->program().wait_for_exit(kill_limit), 128 + SIGKILL);

        auto const log = session->program().log();
        EXPECT_EQ(log_count(*session, "Failed to save"), 0u) << log;
        auto uploaded = uploaded_settings(*session, uploads_before);
        saved_settings.words.merge(uploaded.words);
        saved_settings.tutorial_completed = saved_settings.tutorial_completed || uploaded.tutorial_completed;
        auto const reported = reported_history(log);
        saved_texts.insert(reported.begin(), reported.end());

        // The files as the kill left them.
        auto const at_kill = read_data_folder(*session);
        {
            SCOPED_TRACE("as the kill left the data folder");
            expect_saves_kept(at_kill, saved_settings, saved_texts);
        }
        if (any_temporary_of(at_kill, {"settings.json", "history.json", "personalization.json"}))
            ++kills_inside_a_write;

        // Started again. The server's copy of the settings is emptied first, so that what the
        // program has comes from its own file and not from the pull at its start.
        session->api().set_remote_settings(nlohmann::json::object());
        ASSERT_OK(session->restart(fmt::format("{}-after-kill-{}", current_test_name(), round + 1)));
        auto& page = session->page();
        ASSERT_OK(page.wait_for(welcome_heading, restart_home_limit)) << page.outline();
        // The stale temporaries of the stores the program opened at its start go.
        EXPECT_TRUE(eventually(
            [&] {
                return !any_temporary_of(read_data_folder(*session), {"settings.json", "history.json"});
            },
            clean_up_limit))
            << fmt::format("{}", fmt::join(read_data_folder(*session).temporaries, ", "));

        auto const restarted = read_data_folder(*session);
        {
            SCOPED_TRACE("after the start that followed");
            expect_saves_kept(restarted, saved_settings, saved_texts);
            EXPECT_EQ(restarted.history_entries(), at_kill.history_entries());
            EXPECT_EQ(restarted.settings().value("dictionary", nlohmann::json()),
                      at_kill.settings().value("dictionary", nlohmann::json()));
        }
        auto const start_log = session->program().log();
        EXPECT_EQ(start_log.find("unreadable"), std::string::npos) << start_log;
        EXPECT_EQ(start_log.find("moved it to"), std::string::npos) << start_log;
    }

    // The history's cap of 1000 entries is far away: every entry of the earlier history is
    // still there too.
    auto const last = history_texts(read_data_folder(*session).history_entries());
    for (auto const& text : earliest)
        EXPECT_TRUE(last.contains(text)) << text;
    EXPECT_FALSE(saved_settings.words.empty());
    EXPECT_FALSE(saved_texts.empty());
    RecordProperty("kills_inside_a_write", kills_inside_a_write);
    std::cout << "kills that left a save's temporary file behind: " << kills_inside_a_write << " of "
              << std::size(moments) << "\n";
}

}
}
