#pragma once

#include "platform/Result.h"

#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>
#include <vector>

namespace pgm::platform {

// The data folder holds what decides which files a run removes (the lists,
// the options) and the log. Another account that can write there could make
// our runs remove its choice of files, or plant a link we would follow; so,
// as ssh does with its configuration, we use the folder only when it
// belongs to the running user (the effective uid) and no other account can
// write it. Group write is allowed only for the user's own private group
// (the user's primary group with no other member), as Debian's umask 002
// makes it. The folder path may end with '/'; a link to a folder is judged
// by the folder it leads to.

// The simple API for the window and purgomat-clean: success, or the German
// text to show (it names the folder, says what is wrong and how to fix it:
// "chmod go-w '<folder>'", or "chown <user> '<folder>'" as root). A missing
// folder is a failure here ("kann nicht geprüft werden").
Result CheckDataFolder(const QString& folder);
// Creates the folder when it is missing (missing parents with the usual
// mode, the folder itself with mode 0700), then checks it as above. This is
// the one for a program's start, which makes the folder anyway.
Result EnsureDataFolder(const QString& folder);

// The details, for callers with texts of their own.
enum class DataFolderProblem
{
    None,
    Missing,          // nothing there (`error` is ENOENT or ENOTDIR)
    CannotInspect,    // stat failed otherwise (`error`)
    CannotCreate,     // EnsureDataFolder could not make it (`error`)
    NotAFolder,       // something other than a folder
    OtherOwner,       // belongs to another user (`owner`)
    WritableByOthers, // others, or a group with other members, may write it
};

struct DataFolderStatus
{
    DataFolderProblem problem = DataFolderProblem::None;
    int error = 0;
    uid_t owner = 0;

    bool Ok() const { return problem == DataFolderProblem::None; }
    // Others could have put files there: nothing in it may be used.
    bool Unsafe() const
    {
        return problem == DataFolderProblem::OtherOwner ||
               problem == DataFolderProblem::WritableByOthers;
    }
};

// Looks at the folder, never creates it.
DataFolderStatus InspectDataFolder(const QString& folder);
// Creates the folder when missing, then looks at it.
DataFolderStatus PrepareDataFolder(const QString& folder);
// The German text for a problem (empty for None).
QString DataFolderText(const QString& folder, const DataFolderStatus& status);

// The fixes, as commands a user can paste: "chmod go-w '<folder>'" and
// "chown <user name> '<folder>'".
QString ChmodFix(const QString& folder);
QString ChownFix(const QString& folder);
// A user's name, or the number when the account database has none.
QString UserName(uid_t uid);

// Every account of a group: those whose primary group it is and those it
// lists as members (a listed name without an account counts as a stranger,
// uid -1). Nothing when the account database cannot be read.
using GroupMembersLookup = std::function<std::optional<std::vector<uid_t>>(gid_t)>;
std::optional<std::vector<uid_t>> SystemGroupMembers(gid_t group);

// The verdict on a folder with `mode` (type and permission bits), `owner`
// and `group`, for `user` whose primary group is `userGroup`. The members
// are looked up only for a folder its group may write.
DataFolderProblem JudgeDataFolder(mode_t mode, uid_t owner, gid_t group, uid_t user,
                                  gid_t userGroup, const GroupMembersLookup& groupMembers);

} // namespace pgm::platform
