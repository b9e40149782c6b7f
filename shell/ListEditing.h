#pragma once

#include "engine/RunPlan.h"

#include <QString>
#include <QStringList>

namespace pgm::shell {

class Dialogs;

// The list-editing operations behind the buttons of the two lists. Each
// returns true when the lists changed in a way that must be saved (the
// caller then writes the settings); refusals show their message and return
// false. A name holding a line break is refused (it would become two lines
// of the list file), and so is a chosen folder or file whose name is not
// valid UTF-8 (the list file could not hold it).

// Entries compare equal when they are equal after upper-casing the ASCII
// letters only (Ä and ä stay different).
bool SameEntry(const QString& a, const QString& b);
QString AsciiLower(const QString& text);
QString AsciiUpper(const QString& text);

// False when `path` came from a name whose bytes are not UTF-8: the chooser
// decoded them as U+FFFD, so the text names some other path, or none. Such a
// name could be listed but never found again.
bool NamesItsPath(const QString& path);

// `lastFolderDir` is where the chooser opens (the home folder while empty)
// and becomes the folder chosen, whether or not the list takes it. A folder
// that no run may watch (engine::JudgeWatchable, with `onOpticalDisc`) is
// refused.
bool AddFolder(Dialogs& dialogs, engine::CheckListModel& folders, QString& lastFolderDir,
               const engine::OpticalDiscTest& onOpticalDisc = {});
// `lastFilterDir` is where the chooser opens (the home folder while empty)
// and becomes the folder of the added file.
bool AddFilterFromFile(Dialogs& dialogs, engine::CheckListModel& filters, QString& lastFilterDir);
// `editText` is the extension field's text; on success the caller clears it.
bool AddExtension(Dialogs& dialogs, engine::CheckListModel& filters, const QString& editText);
// Deletes the selected entry (-1: none) after the question. Returns true
// whenever the question was asked, whatever the answer.
bool DeleteSelected(Dialogs& dialogs, engine::CheckListModel& list, int selected, bool folderList);
void MarkAll(engine::CheckListModel& list, bool checked);

// The horizontal scroll extent for a list: 5 pixels per character plus 50
// for its longest entry, when that exceeds the client width; else -1 (leave
// the extent as it is).
int ScrollExtent(const QStringList& texts, int clientWidth);

} // namespace pgm::shell
