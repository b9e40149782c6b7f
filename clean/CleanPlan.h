#pragma once

#include "clean/Arguments.h"
#include "engine/CheckListModel.h"
#include "engine/Conditions.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace pgm::clean {

class Texts;

// What one invocation cleans, with what, and where its account's files are:
// the stored settings with the command line's overrides applied.
struct CleanPlan
{
    QString dataFolder; // ends with '/'
    bool dataFolderExists = false;
    std::vector<engine::CheckListModel::Entry> folders;
    std::vector<engine::CheckListModel::Entry> filters;
    bool direct = true;
    bool logging = true;
    // The stored conditions with the command line's: --older-than and
    // --larger-than replace the stored minimum, --exclude adds exceptions.
    engine::Conditions conditions;
    // Stored folders left out as the root or a folder above home (without
    // --allow-system-folder): the run goes on without them and says so.
    std::vector<QString> systemFoldersLeftOut;
};

struct PlanResult
{
    CleanPlan plan;
    // Empty when the plan may run; else why not, as one line for standard
    // error (bad usage or settings that cannot be read: exit status 2).
    QString error;
};

// The data folder an invocation reads and writes: --data-folder, else
// `defaultDataFolder`, made absolute and ending with '/'; empty when neither
// names one.
QString DataFolderOf(const Arguments& arguments, const QString& defaultDataFolder);

// Reads the settings of the data folder (DataFolderOf)
// as the window stored them and applies the overrides. The data folder is
// needed only when a list or an option comes from it: with --folder and
// --filter and without --data-folder, a missing one means the window's
// defaults (direct deletion, logging on). A --folder (a relative one taken
// from the working folder) must name a readable folder that is no link, and
// neither the root nor a folder that holds the home folder unless
// --allow-system-folder says so;
// a --filter a non-empty mask without '/'; --older-than and --larger-than
// a whole number with a unit, --exclude an absolute folder or a name pattern
// without '/'. A checked stored exception that cannot be used is refused
// too: it was meant to keep something. Nothing is written.
PlanResult MakePlan(const Arguments& arguments, const QString& defaultDataFolder,
                    const Texts& texts);

// A --folder as the absolute path it names, or why it names none. A relative
// one is taken from the working folder, as find takes it: "." and empty
// parts go, and ".." goes up from where the system stands, not from the text
// (the part before may be a link). An absolute one stays as given.
struct FolderArgument
{
    QByteArray path;
    QString error;
};
FolderArgument AbsoluteFolder(const QByteArray& path, const Texts& texts);

// Why the absolute `path` cannot be a --folder (empty when it can).
QString CheckFolderArgument(const QByteArray& path, const Texts& texts,
                            bool allowSystemFolder = false);

} // namespace pgm::clean
