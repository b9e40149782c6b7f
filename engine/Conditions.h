#pragma once

#include "engine/CheckListModel.h"
#include "platform/FolderChain.h"
#include "platform/Wildcard.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct stat;
struct statx;

namespace pgm::engine {

// What a removal needs to know of one entry, from a single lstat or statx.
struct EntryFacts
{
    bool isDir = false;
    bool isLink = false;
    bool readOnly = false; // no write permission bit at all: the read-only mark
    // Bytes as a run counts them: 0 for a folder and for a link.
    std::int64_t size = 0;
    // The newest of modification, status change and (where the file system
    // tells) birth, in nanoseconds since the epoch. A copy, an extraction or
    // a rename into the folder moves status change or birth, whatever
    // modification time the file carries.
    std::int64_t changedNs = 0;
};

EntryFacts FactsFromStat(const struct stat& st);
EntryFacts FactsFromStatx(const struct statx& stx);

// Measures `name` in the open folder `folderFd` without following a link,
// with birth time where the kernel and the file system report it. False
// with errno set when the entry cannot be looked at.
bool MeasureAt(int folderFd, const QByteArray& name, EntryFacts& facts);

// The wall clock in nanoseconds since the epoch.
std::int64_t NowNs();

// The conditions every run obeys on top of the filters: a minimum age, a
// minimum size and the exceptions. A default-made value holds none, and then
// a run looks at no entry more than it would without them.
class Conditions
{
public:
    enum class Verdict
    {
        Due,      // may be removed
        Excepted, // an exception pattern matches its name
        Young,    // changed less than the minimum age ago (or in the future)
        Small,    // smaller than the minimum size
    };

    std::int64_t minAgeSeconds = 0; // 0: no minimum
    std::int64_t minSizeBytes = 0;  // 0: no minimum

    // Why `entry` cannot be an exception (empty when it can): empty, a line
    // break, or a '/' in an entry that does not begin with one.
    enum class ExceptionProblem
    {
        None,
        Empty,
        LineBreak,
        RelativeFolder,
    };
    static ExceptionProblem CheckException(const QString& entry);
    // Adds a checked exception: "/..." a folder, anything else a name
    // pattern. Returns its problem and adds nothing when it has one.
    ExceptionProblem AddException(const QString& entry);
    // The same for a folder or pattern as the system's bytes (command line).
    ExceptionProblem AddException(const QByteArray& entry);

    const std::vector<QByteArray>& ExceptionFolders() const { return folders_; }
    const std::vector<platform::WildcardMask>& ExceptionPatterns() const { return patterns_; }

    // Age or size needs the entry measured; patterns and folders do not.
    bool NeedsFacts() const { return minAgeSeconds > 0 || minSizeBytes > 0; }
    bool Any() const { return NeedsFacts() || !folders_.empty() || !patterns_.empty(); }

    // An exception pattern matches the name.
    bool NameExcepted(const QByteArray& name) const;
    // The age and size rules, for an entry measured at `nowNs`.
    Verdict JudgeFacts(const EntryFacts& facts, std::int64_t nowNs) const;
    // Both, as a removal judges one entry.
    Verdict Judge(const QByteArray& name, const EntryFacts& facts, std::int64_t nowNs) const;

    // The device and inode of every exception folder that exists now, as
    // its path leads (a link the user named there is followed: that can
    // only keep more). Taken at the start of each walk.
    std::vector<platform::FolderId> ResolveFolders() const;

private:
    std::vector<QByteArray> folders_;
    std::vector<platform::WildcardMask> patterns_;
};

// Problems of a duration or size as typed ("90s", "512K").
enum class AmountProblem
{
    None,
    Empty,
    Negative,
    NotANumber,
    MissingUnit,
    UnknownUnit,
    TooLarge,
};

struct Amount
{
    std::int64_t value = 0; // seconds or bytes
    AmountProblem problem = AmountProblem::None;
    bool ok() const { return problem == AmountProblem::None; }
};

// A whole number followed by one unit: s, m, h, d or w (seconds, minutes,
// hours, days, weeks), in either case.
Amount ParseDuration(const QString& text);
// A whole number followed by one unit: K, M, G or T (powers of 1024), in
// either case.
Amount ParseSize(const QString& text);

// The conditions of the stored options and exception list: minutes and
// kilobytes as stored (0 or less: none), and the checked exceptions. An
// unusable checked exception is an error, never skipped: the user meant it
// to keep something.
struct ConditionsResult
{
    Conditions conditions;
    Conditions::ExceptionProblem problem = Conditions::ExceptionProblem::None;
    QString entry; // the exception that has the problem
    bool ok() const { return problem == Conditions::ExceptionProblem::None; }
};
ConditionsResult MakeConditions(int minAgeMinutes, int minSizeKB,
                                const std::vector<CheckListModel::Entry>& exceptions);

// The text of an exception's problem, in German as the window shows it.
QString ExceptionProblemText(Conditions::ExceptionProblem problem, const QString& entry);

} // namespace pgm::engine
