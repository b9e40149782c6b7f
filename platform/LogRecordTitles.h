#pragma once

// The titles of the log's records. They are stored data: log files carry
// them byte for byte, framing blanks included, and the log viewer's
// failure filter tells records apart by them, so the writers and the
// viewer take them from here and never spell them again. They live in the
// lowest layer because the engine, the window and the viewer all write or
// read them.

#include <QStringView>

#include <array>

namespace pgm::platform::LogTitle {

// The cleaning run.
inline constexpr QStringView FileDeleted = u" File successfully deleted ";
inline constexpr QStringView ErrorDeletingFile = u" Error deleting file ";
inline constexpr QStringView FileMovedToTrash = u" File successfully moved to trashcan ";
inline constexpr QStringView ErrorMovingToTrash = u" Error while moving to trashcan ";
inline constexpr QStringView FolderMissing = u" Folder doesnt exist ";
inline constexpr QStringView FolderRemovedFromList = u" Folder removed from List ";
inline constexpr QStringView FolderNotWatched = u" Folder not watched ";
inline constexpr QStringView DeletingFinished = u" Direct Deleting finished ";
inline constexpr QStringView MovingToTrashFinished = u" Moving to trashcan finished ";
inline constexpr QStringView AbortedByUser = u" Purgomat aborted by User ";
inline constexpr QStringView TrashRecordNotWritten = u" Trashcan record not written ";
inline constexpr QStringView TrashNotAvailable = u" Trashcan not available ";
inline constexpr QStringView TallyNotWritten = u" Tally not written ";

// The undo of the last run into the trash.
inline constexpr QStringView FileRestored = u" File successfully restored from trashcan ";
inline constexpr QStringView ErrorRestoring = u" Error restoring from trashcan ";
inline constexpr QStringView RestoringFinished = u" Restoring from trashcan finished ";

// The window.
inline constexpr QStringView ProgramStarted = u" Purgomat started ";
inline constexpr QStringView RunBegins = u" Purgomat begin Process ";
inline constexpr QStringView RunFinished = u" Purgomat Process finished"; // no blank after it
inline constexpr QStringView ProgramClosed = u" Purgomat closed ";

// The records that tell of something that went wrong. An abort by the
// user, a folder dropped from the list on request and the summaries are
// no failures: the failures they follow have records of their own.
inline constexpr std::array<QStringView, 8> Failures = {
    ErrorDeletingFile, ErrorMovingToTrash, FolderMissing,    TrashRecordNotWritten,
    TrashNotAvailable, ErrorRestoring,     FolderNotWatched, TallyNotWritten,
};

} // namespace pgm::platform::LogTitle
