// The updater: started by the program from its temp folder to put a fetched
// update in place once the program has ended, and with --recover at the
// program's start to undo or finish an install that was cut off. No Qt, so
// it runs whatever state the program's libraries are in while they are
// replaced.
#include "updater/Updater.h"

#include <csignal>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (!arguments.empty()) {
        // An install must not be cut off half way: not by the terminal the
        // program was started from going away (a session of our own), nor by
        // a closed standard stream we report to.
        ::setsid();
        std::signal(SIGPIPE, SIG_IGN);
    }
    return pgm::updater::RunUpdater(arguments, std::cout, std::cerr);
}
