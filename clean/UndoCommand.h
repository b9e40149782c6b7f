#pragma once

#include "clean/Arguments.h"
#include "clean/CleanCommand.h"
#include "clean/CommandParts.h"

#include <cstdio>

namespace pgm::clean {

// purgomat-clean --undo: puts the files of the last run into the trash back
// where they were, as its record in the data folder names them. Exit
// statuses: 0 everything recorded was restored, or nothing is recorded; 1
// something could not be restored (each one is printed with the reason);
// 2 a record that cannot be used or a data folder that cannot; 3 a run of
// this account is in progress. With --dry-run nothing moves, nothing is
// written and no lock is taken: it says what would be restored, with the
// same statuses.
int RunUndo(const Arguments& arguments, const CommandEnvironment& environment, const Texts& texts,
            Printer& printer, std::FILE* err);

} // namespace pgm::clean
