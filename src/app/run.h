#pragma once

// The program: keeps one running instance per user (a second launch hands its deep links to
// the first and ends), builds the application context on a thread with a large stack, the
// desktop shell and the application, runs the shell's event loop on the calling thread, and
// shuts everything down in order when the loop ends. A restart starts the program again once
// this process has released what it holds. Returns the process's exit code.
namespace parlavo::app {

int run(int argc, char** argv);

}
