/*
 * Reads a process tree's memory and CPU time from /proc, keeping no state between calls. A
 * snapshot of parent links is walked to find the processes below a root; each is then read
 * separately and its usage added to a group chosen by command name and, for web processes, by
 * start order. Processes may end at any moment in between, so a failed read yields an empty string
 * or zeros instead of an error.
 */
#include "process_tree.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>

#include <unistd.h>

#include <fmt/format.h>

namespace parlavo::bench {

namespace {

// The fields of /proc/<pid>/stat after "pid (comm)": the command may hold spaces and
// parentheses, so they start after the last ')'. Empty once the process ended.
std::string stat_fields(pid_t pid)
{
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    std::string line;
    if (!std::getline(stat, line))
        return {};
    auto const close = line.rfind(')');
    // The rest keeps its leading space and begins with the state, field 3: "12 (a) b) S 1" gives "
    // S 1".
    return close == std::string::npos ? std::string() : line.substr(close + 1);
}

// When the process started, in clock ticks after boot (field 22 of /proc/<pid>/stat).
unsigned long long start_time(pid_t pid)
{
    // The format skips 19 fields, 3 to 21, to reach field 22; the value stays 0 when there is
    // nothing to read.
    unsigned long long ticks = 0;
    (void)std::sscanf(stat_fields(pid).c_str(),
                      " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %*u %*u %*d %*d %*d %*d %*d %*d %llu", &ticks);
    return ticks;
}

std::map<pid_t, pid_t> parents()
{
    std::map<pid_t, pid_t> result;
    for (auto const& entry : std::filesystem::directory_iterator("/proc")) {
        auto const name = entry.path().filename().string();
        pid_t pid = 0;
        if (std::from_chars(name.data(), name.data() + name.size(), pid).ec != std::errc())
            continue;
        char state = 0;
        pid_t ppid = 0;
        // A process that ended since the listing gives an empty string, fails to convert both
        // values and is left out.
        if (std::sscanf(stat_fields(pid).c_str(), " %c %d", &state, &ppid) == 2)
            result[pid] = ppid;
    }
    return result;
}

}

std::vector<pid_t> descendants(pid_t root)
{
    auto const tree = parents();
    std::vector<pid_t> result;
    for (auto const& [pid, ppid] : tree) {
        // Climbs from the parent, so the root never matches itself. With root 100 and links 300 to
        // 200 to 100, process 300 is added at the second step. The climb ends at process 1 or at a
        // parent absent from the snapshot.
        for (pid_t up = ppid; up > 1; up = tree.contains(up) ? tree.at(up) : 0) {
            if (up == root) {
                result.push_back(pid);
                break;
            }
        }
    }
    return result;
}

std::string command_name(pid_t pid)
{
    std::ifstream comm(fmt::format("/proc/{}/comm", pid));
    std::string name;
    std::getline(comm, name);
    return name;
}

Memory& Memory::operator+=(Memory const& other)
{
    rss += other.rss;
    pss += other.pss;
    anonymous += other.anonymous;
    return *this;
}

Usage& Usage::operator+=(Usage const& other)
{
    memory += other.memory;
    cpu_seconds += other.cpu_seconds;
    return *this;
}

Memory memory_of(pid_t pid)
{
    // smaps_rollup sums every mapping of the process in kB, one "Name:  value kB" a line.
    std::ifstream rollup(fmt::format("/proc/{}/smaps_rollup", pid));
    Memory memory;
    std::string line;
    while (std::getline(rollup, line)) {
        // The colon is part of each match, which keeps out longer names such as "Pss_Anon:".
        double* field = line.starts_with("Rss:")         ? &memory.rss
                        : line.starts_with("Pss:")       ? &memory.pss
                        : line.starts_with("Anonymous:") ? &memory.anonymous
                                                         : nullptr;
        if (field != nullptr)
            *field = std::strtod(line.c_str() + line.find(':') + 1, nullptr) / 1024.0;
    }
    return memory;
}

double cpu_seconds(pid_t pid)
{
    // After the command: state, then fields 4 to 13, then utime and stime (fields 14, 15)
    // in clock ticks.
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(stat_fields(pid).c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user, &system)
        != 2)
        return 0.0;
    // At 100 ticks a second, 150 user and 50 system ticks give 2.0 seconds.
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

Usage ProcessGroups::web() const
{
    Usage sum = main_web;
    sum += overlay_web;
    sum += other_web;
    sum += network;
    return sum;
}

Usage ProcessGroups::all() const
{
    Usage sum = web();
    sum += program;
    sum += helpers;
    return sum;
}

ProcessGroups measure_groups(pid_t program)
{
    auto const usage = [](pid_t pid) { return Usage{memory_of(pid), cpu_seconds(pid)}; };
    ProcessGroups groups;
    groups.program = usage(program);
    std::vector<std::pair<unsigned long long, pid_t>> web_by_start;
    for (pid_t const pid : descendants(program)) {
        auto const name = command_name(pid);
        // The kernel cuts command names to 15 characters, hence the missing last "s". This test
        // must precede the broader "WebKit" one, which would match too.
        if (name.starts_with("WebKitWebProces"))
            web_by_start.emplace_back(start_time(pid), pid);
        else if (name.starts_with("WebKit"))
            groups.network += usage(pid);
        else
            groups.helpers += usage(pid);
    }
    // Descendants arrive in pid order, which need not be start order once pids wrap around. Pairs
    // sort by start time, then by pid on a tie.
    std::ranges::sort(web_by_start);
    for (std::size_t index = 0; index < web_by_start.size(); ++index) {
        auto& group = index == 0 ? groups.main_web : index == 1 ? groups.overlay_web : groups.other_web;
        group += usage(web_by_start[index].second);
    }
    return groups;
}

}
