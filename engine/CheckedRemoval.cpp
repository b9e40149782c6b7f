/*
 * Judges a file of an open folder against the run's conditions from one fresh measurement, then
 * either unlinks it or only gives the go-ahead for a later move to the trash. Both paths answer
 * with a CheckedOutcome: Kept with the verdict, Failed with the system's text for an error number,
 * or Removed with the measured size.
 */
#include "engine/CheckedRemoval.h"

#include "platform/Result.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace pgm::engine {
namespace {

CheckedOutcome Failure(int error)
{
    CheckedOutcome outcome;
    outcome.kind = CheckedOutcome::Kind::Failed;
    outcome.reason = platform::SystemReason(error);
    return outcome;
}

CheckedOutcome Kept(Conditions::Verdict verdict)
{
    CheckedOutcome outcome;
    outcome.kind = CheckedOutcome::Kind::Kept;
    outcome.verdict = verdict;
    return outcome;
}

} // namespace

CheckedOutcome DeleteIfDue(int folderFd, const QByteArray& name, const Conditions& conditions,
                           std::int64_t nowNs)
{
    EntryFacts facts;
    // A failed measurement reports the errno that MeasureAt left behind.
    if (!MeasureAt(folderFd, name, facts))
        return Failure(errno);
    if (facts.isDir)
        return Failure(EISDIR);
    const Conditions::Verdict verdict = conditions.Judge(name, facts, nowNs);
    if (verdict != Conditions::Verdict::Due)
        return Kept(verdict);
    // A read-only file is refused only once it is due, so a kept read-only file comes back as
    // Kept, not Failed.
    if (facts.readOnly)
        return Failure(EACCES);
    // Flags 0 unlinks a non-directory; a symbolic link is removed itself, not its target.
    if (unlinkat(folderFd, name.constData(), 0) != 0)
        return Failure(errno);
    CheckedOutcome outcome;
    outcome.kind = CheckedOutcome::Kind::Removed;
    outcome.size = facts.size;
    return outcome;
}

CheckedOutcome JudgeBeforeTrash(int folderFd, const QByteArray& name, const Conditions& conditions,
                                std::int64_t nowNs)
{
    EntryFacts facts;
    if (!MeasureAt(folderFd, name, facts))
        return Failure(errno);
    // A folder is not judged and goes ahead with its measured size; nothing is removed here.
    if (!facts.isDir) {
        const Conditions::Verdict verdict = conditions.Judge(name, facts, nowNs);
        if (verdict != Conditions::Verdict::Due)
            return Kept(verdict);
    }
    CheckedOutcome outcome;
    outcome.kind = CheckedOutcome::Kind::Removed;
    outcome.size = facts.size;
    return outcome;
}

} // namespace pgm::engine
