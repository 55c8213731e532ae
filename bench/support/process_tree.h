#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// What /proc says about a program and the processes it started: memory and CPU time, per
// process and summed over groups. A process that ended between two reads counts as nothing.
// Any thread.
//
// Memory comes in three sizes, because the web processes share most of their pages (WebKit,
// JavaScriptCore, Mesa): the resident size counts a shared page once in every process that
// maps it, so a sum of resident sizes counts the libraries once per process; the
// proportional size (PSS) splits each shared page between the processes that map it, so it
// adds up; the anonymous size is the memory that belongs to the process alone (heaps, stacks,
// the page's objects), which no sharing hides and which grows with what the process holds.
namespace parlavo::bench {

// Every process below `root` (children, their children, ...), not `root` itself.
std::vector<pid_t> descendants(pid_t root);
// The short command name of /proc/<pid>/comm ("WebKitWebProces"); empty once it ended.
std::string command_name(pid_t pid);
// User plus system CPU time used so far, in seconds.
double cpu_seconds(pid_t pid);

// In MiB.
struct Memory {
    double rss = 0;
    double pss = 0;
    double anonymous = 0;

    Memory& operator+=(Memory const& other);
};
Memory memory_of(pid_t pid);

struct Usage {
    Memory memory;
    double cpu_seconds = 0;

    Usage& operator+=(Usage const& other);
};

// The program, its web processes (WebKitGTK's) by window, WebKit's network process and its
// other descendant processes (the accessibility helper). A web process belongs to the window
// whose page it runs: the program creates the main window first and the recording overlay
// next, and each window's view starts its own web process as it loads its page, so the
// earliest web process is the main window's and the next the overlay's; any later one (the
// developer log, a page restarted after a crash) is counted as another.
struct ProcessGroups {
    Usage program;
    Usage main_web;
    Usage overlay_web;
    Usage other_web;
    Usage network;
    Usage helpers;
    // Every WebKit process: the windows' web processes and the network process.
    Usage web() const;
    // Every process, the program included.
    Usage all() const;
};
ProcessGroups measure_groups(pid_t program);

}
