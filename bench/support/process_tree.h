#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

// What /proc says about a program and the processes it started: resident memory and CPU
// time, per process and summed over groups. A process that ended between two reads counts
// as nothing. Any thread.
namespace parlavo::bench {

// Every process below `root` (children, their children, ...), not `root` itself.
std::vector<pid_t> descendants(pid_t root);
// The short command name of /proc/<pid>/comm ("WebKitWebProces"); empty once it ended.
std::string command_name(pid_t pid);
// Resident set size, in MiB.
double rss_mib(pid_t pid);
// User plus system CPU time used so far, in seconds.
double cpu_seconds(pid_t pid);

// The program, its web processes (WebKitGTK's) and its other descendant processes (the
// accessibility helper), each as resident memory and CPU time.
struct ProcessGroups {
    struct Usage {
        double rss_mib = 0;
        double cpu_seconds = 0;
    };
    Usage program;
    Usage web;
    Usage helpers;
};
ProcessGroups measure_groups(pid_t program);

}
