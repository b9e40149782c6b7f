// The updater: started by the program from its temp folder to put a fetched
// update in place once the program has ended. No Qt, so it runs whatever
// state the program's libraries are in while they are replaced.
#include "updater/Updater.h"

#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return pgm::updater::RunUpdater(arguments, std::cout, std::cerr);
}
