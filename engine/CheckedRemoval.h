#pragma once

#include "engine/Conditions.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pgm::engine {

// What a removal that judges its entry first did.
struct CheckedOutcome
{
    enum class Kind
    {
        Removed,
        Kept,   // the conditions keep it now: neither removed nor failed
        Failed, // `reason` says why
    };
    Kind kind = Kind::Failed;
    Conditions::Verdict verdict = Conditions::Verdict::Due;
    std::int64_t size = 0; // bytes of the removed entry, as a run counts them
    QString reason;
};

// Direct deletion of `name` in the open folder `folderFd` as
// platform::DeleteAt does it (a folder and a read-only file are refused, a
// link goes as the link), with the age and size of `conditions` judged from
// the same statx as those checks: an entry that changed or grew young since
// it was collected is kept. One measurement per file, as without conditions.
CheckedOutcome DeleteIfDue(int folderFd, const QByteArray& name, const Conditions& conditions,
                           std::int64_t nowNs);

// For a move into the trash: measures the entry, judges it and gives its
// size. Removed here means "go ahead"; a folder goes ahead too, for the
// trash to refuse as it always does.
CheckedOutcome JudgeBeforeTrash(int folderFd, const QByteArray& name, const Conditions& conditions,
                                std::int64_t nowNs);

} // namespace pgm::engine
