#pragma once

#include "update/ServerRecord.h"

#include <QString>
#include <QStringList>

namespace pgm::update {

// What a release may list, judged from its names alone: one rule for the
// program, which refuses such a release before it fetches anything, and for
// the maker's tool, which refuses to make one. The reasons are English, for
// nu.log and the maker's terminal.

// The names the update information is published under; the program fetches
// each, with its ".sig", into the temp folder.
inline const QStringList InformationFileNames = {QStringLiteral("pgm_update.inf"),
                                                 QStringLiteral("update_01.inf")};

// The version file beside the program. A release that installs files must
// list it for the program folder itself, so that an installed release always
// says which version it is and no older one can follow it.
inline const QString VersionFileName = QStringLiteral("ver.ini");

// Why one file cannot be part of a release; empty when it can. Refused: a
// target folder other than the program folder (tdApp); a FileName that is
// empty, ends in "/", is absolute (a leading "/" or a drive like "C:"), holds
// a backslash, a control character, "#" or "?", or an empty, "." or ".."
// part; a SubDir likewise (though "#" and "?" are fine there, and one "/" may
// end it); any part that begins with ".pgm-update" (the install's own files
// in the program folder); and a FileName whose first part (the whole name
// when it has no "/") the temp folder keeps for itself: "*.nui", "*.journal",
// "*.running", an information file's name or its ".sig". Reserved names match
// without regard to case. The reason is one line that begins with the
// FileName; a control character in it is shown as \xNN.
QString RefusedReleaseFile(const TServerFile& file);

// Why the release's list cannot be: the first refused file, a FileName listed
// twice, two files with the same target (SubDir "a" with "x" and FileName
// "a/x"), a file where another one needs a folder (in the temp folder by
// FileName, in the program folder by target), or, unless the release only
// opens a page (umRedirectToURL), no VersionFileName with an empty SubDir.
// Empty when the list is fine.
QString RefusedReleaseFiles(const TnuServer& record);

} // namespace pgm::update
