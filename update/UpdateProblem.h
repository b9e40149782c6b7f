#pragma once

#include <QVariantList>

namespace pgm::update {

// Why a check or an install ended otherwise than asked, as the update tells
// the window; the window puts it into words (with the technical detail in
// nu.log). The arguments each value takes are listed beside it.
enum class UpdateProblem
{
    // The check.
    NoKeyInBuild,                // -
    InformationNotSigned,        // -
    InformationNotOfItsRelease,  // -
    InformationExpired,          // QDateTime: the end of its validity
    InformationTooLarge,         // qint64: the bound in bytes
    ReleaseRefusesFile,          // QString: the file's name as listed
    ReleaseWithoutVersionFile,   // -
    TooSlow,                     // -
    RefusedRedirect,             // -
    TooManyRequests,             // int: requests sent
    TempFolderTaken,             // QString: the folder another account owns
    NoTempFolder,                // -
    InstalledBySystem,           // -
                                 // The install, before the program closes.
    ReleaseExpiredBeforeInstall, // QDateTime: the end of its validity
    InstallInProgress,           // -
    UpdaterNotStarted,           // -
    UpdaterNoAnswer,             // int: seconds waited
    UpdaterRefused,              // QString: the offered version
                                 // The next start.
    RecoveredFinished,           // QString: version
    RecoveredRestored,           // QString: version
    RecoveryFailed,              // QString: version (may be empty)
    JournalRefused,              // -
    InstallFailed,               // QString: version
    InstallFailedNotRestored,    // QString: version
};

// Every value, for tables and tests.
inline constexpr UpdateProblem AllUpdateProblems[] = {
    UpdateProblem::NoKeyInBuild,
    UpdateProblem::InformationNotSigned,
    UpdateProblem::InformationNotOfItsRelease,
    UpdateProblem::InformationExpired,
    UpdateProblem::InformationTooLarge,
    UpdateProblem::ReleaseRefusesFile,
    UpdateProblem::ReleaseWithoutVersionFile,
    UpdateProblem::TooSlow,
    UpdateProblem::RefusedRedirect,
    UpdateProblem::TooManyRequests,
    UpdateProblem::TempFolderTaken,
    UpdateProblem::NoTempFolder,
    UpdateProblem::InstalledBySystem,
    UpdateProblem::ReleaseExpiredBeforeInstall,
    UpdateProblem::InstallInProgress,
    UpdateProblem::UpdaterNotStarted,
    UpdateProblem::UpdaterNoAnswer,
    UpdateProblem::UpdaterRefused,
    UpdateProblem::RecoveredFinished,
    UpdateProblem::RecoveredRestored,
    UpdateProblem::RecoveryFailed,
    UpdateProblem::JournalRefused,
    UpdateProblem::InstallFailed,
    UpdateProblem::InstallFailedNotRestored,
};

} // namespace pgm::update
