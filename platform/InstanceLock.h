#pragma once

#include "platform/Result.h"

#include <QString>

namespace pgm::platform {

// An exclusive advisory lock (flock) on a file, held until Unlock or
// destruction. The kernel drops it when the process ends, so a copy that
// crashed never blocks the next one. The descriptor is not inherited by
// programs we start (a browser), which would otherwise keep the lock alive.
// A lock file we may not write (made by root, read-only) is locked through
// a read-only descriptor just the same; a link, a FIFO or anything else that
// is not a regular file at the name is refused (Failed, with the reason).
class InstanceLock
{
public:
    enum class Outcome
    {
        Acquired,
        Busy,
        Failed
    };

    explicit InstanceLock(QString path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Takes the lock without waiting: Busy while another holder has it.
    Outcome TryLock();
    // Waits until the lock is ours.
    Result Lock();
    void Unlock();

    bool Held() const { return fd_ >= 0; }
    const QString& Path() const { return path_; }
    // Why the last TryLock or Lock failed.
    const QString& Error() const { return error_; }

private:
    Outcome Take(bool wait);

    QString path_;
    QString error_;
    int fd_ = -1;
};

// The lock that keeps one program per data folder: "pgm-instance.lock" in it.
// Cleaning runs, the window's and purgomat-clean's, take "pgm-run.lock".
QString InstanceLockPath(const QString& dataFolder);

// A folder for the user's sockets: $XDG_RUNTIME_DIR when it is an absolute
// folder of the user's own, not a link, open to nobody else; otherwise a
// private folder "purgomat-<uid>" under the temp folder, made 0700 and
// checked the same way. Empty with `error` set when neither is safe.
struct RuntimeFolderResult
{
    QString path; // without a trailing '/'
    QString error;
};
RuntimeFolderResult UserRuntimeFolder();

// Where the running copy for `dataFolder` listens: a name in the runtime
// folder keyed by a hash of the data folder's path, so copies with other data
// folders (other accounts' homes, tests) never meet.
QString InstanceSocketName(const QString& runtimeFolder, const QString& dataFolder);

} // namespace pgm::platform
