#include "process_tree.h"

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
    return close == std::string::npos ? std::string() : line.substr(close + 1);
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

double rss_mib(pid_t pid)
{
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

double cpu_seconds(pid_t pid)
{
    // After the command: state, then fields 4 to 13, then utime and stime (fields 14, 15)
    // in clock ticks.
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (std::sscanf(stat_fields(pid).c_str(), " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                    &system) != 2)
        return 0.0;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

ProcessGroups measure_groups(pid_t program)
{
    ProcessGroups groups;
    groups.program = {rss_mib(program), cpu_seconds(program)};
    for (pid_t const pid : descendants(program)) {
        auto& group = command_name(pid).starts_with("WebKit") ? groups.web : groups.helpers;
        group.rss_mib += rss_mib(pid);
        group.cpu_seconds += cpu_seconds(pid);
    }
    return groups;
}

}
