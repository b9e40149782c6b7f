#pragma once

#include "updater/Outcome.h"

#include <string>

namespace pgm::updater {

// Held by an updater at work in a program folder from its start (before its
// recovery) to the removal of its own journal, so that a recovery started
// meanwhile (the program's own, at its start) never takes a live install for
// one that was cut off, and two updaters never work in one folder. The
// system drops it when the updater dies.
class ProgramFolderLock
{
public:
    // `busy` when another process holds it.
    Outcome Take(const std::string& programFolder, bool& busy);
    void Release() { fd_.Reset(); }

private:
    Fd fd_;
};

// The lock older updaters take on the temp folder, whose journals they keep
// there. Taken as well, so that such an updater still at work is left alone.
class TempFolderLock
{
public:
    // `busy` when another process holds it; a missing folder holds nothing
    // and needs no lock.
    Outcome Take(const std::string& tempFolder, bool& busy);
    void Release() { fd_.Reset(); }

private:
    Fd fd_;
};

} // namespace pgm::updater
