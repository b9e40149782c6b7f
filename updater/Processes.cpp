/*
 * Starts and waits for the updater's child processes through posix_spawn. WaitForProgramEnd polls
 * until the program's file can be opened for writing. RunSetup checks lexically that the setup
 * path lies below the temp folder and reaches it through FolderWalker without links. It then gives
 * the setup owner execute permission, runs it and waits for its end. LaunchDetached starts a
 * program with its streams on /dev/null and returns at once. Both spawns build argv with
 * ArgumentVector and use SpawnAttributes for a new session with SIGPIPE back at its default
 * action.
 */
#include "updater/Processes.h"

#include "updater/SafePath.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// The process environment, passed unchanged to each child.
extern char** environ;

namespace pgm::updater {

namespace {

// posix_spawn wants a writable argument vector.
class ArgumentVector
{
public:
    // The argv is the program, then the argument if it is not empty, then a null terminator. For
    // example ("/opt/app/setup", "") gives {"/opt/app/setup", nullptr}.
    ArgumentVector(const std::string& program, const std::string& argument)
        : program_(program), argument_(argument)
    {
        pointers_.push_back(program_.data());
        if (!argument_.empty())
            pointers_.push_back(argument_.data());
        pointers_.push_back(nullptr);
    }
    char** Get() { return pointers_.data(); }

private:
    std::string program_;
    std::string argument_;
    // These pointers refer into this object's own strings, so they are valid only while the object
    // stays in place and is not copied or moved.
    std::vector<char*> pointers_;
};

class SpawnAttributes
{
public:
    SpawnAttributes()
    {
        ::posix_spawnattr_init(&attributes_);
        // A session of its own: the child outlives us and no signal meant for
        // our group reaches it. SIGPIPE, which we ignore, is its own again.
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGPIPE);
        ::posix_spawnattr_setsigdefault(&attributes_, &defaults);
        ::posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF);
    }
    ~SpawnAttributes() { ::posix_spawnattr_destroy(&attributes_); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* Get() const { return &attributes_; }

private:
    posix_spawnattr_t attributes_{};
};

} // namespace

Outcome WaitForProgramEnd(const std::string& programPath, std::chrono::milliseconds poll)
{
    for (;;) {
        // O_NONBLOCK: a FIFO in the program's place must not block us.
        const int fd = ::open(programPath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd >= 0) {
            ::close(fd);
            return {};
        }
        if (errno == EINTR)
            continue;
        // Errors such as ENOENT or EACCES do not clear by waiting, so they end the loop as a
        // failure.
        if (errno != ETXTBSY)
            return SystemFailure("cannot replace ", programPath);
        std::this_thread::sleep_for(poll);
    }
}

Outcome RunSetup(const std::string& tempFolder, const std::string& setupPath,
                 const std::string& argument)
{
    std::string error;
    PathParts tempParts;
    PathParts setupParts;
    if (!SplitAbsolute(tempFolder, tempParts, error) ||
        !SplitAbsolute(setupPath, setupParts, error))
        return Outcome::Failure("refused: " + error);
    // For example tempFolder "/tmp/u" and setupPath "/tmp/u/x/setup" give {tmp,u} and
    // {tmp,u,x,setup}, which passes.
    if (!IsBelow(setupParts, tempParts))
        return Outcome::Failure("refused: the setup program " + setupPath +
                                " is not in the folder " + tempFolder);

    FolderWalker walker;
    std::shared_ptr<Folder> root;
    std::shared_ptr<Folder> folder;
    // Names relative to the temp folder, here {x, setup}. IsBelow made this list non-empty, so
    // names.size() - 1 folders ("x") are walked and the last name is kept for openat.
    const PathParts names(setupParts.begin() + tempParts.size(), setupParts.end());
    Outcome outcome = walker.OpenRoot(tempFolder, root);
    if (outcome.ok)
        outcome = walker.Open(root, names, names.size() - 1, false, folder);
    if (!outcome.ok)
        return Outcome::Failure("cannot start the setup program " + setupPath + ": " +
                                outcome.error);
    // O_NOFOLLOW makes a link in the last place fail with ELOOP, which NoFollowFailure reports as
    // a link. O_NONBLOCK keeps a FIFO from blocking the open.
    Fd setup(::openat(folder->fd.Get(), names.back().c_str(),
                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st
    {};
    if (!setup.Valid())
        return NoFollowFailure("cannot start the setup program ", setupPath);
    if (::fstat(setup.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return Outcome::Failure("cannot start the setup program " + setupPath +
                                ": not a regular file");
    // A fetched file arrives without execute permission; it is ours to run.
    if ((st.st_mode & S_IXUSR) == 0)
        ::fchmod(setup.Get(), (st.st_mode & 07777) | S_IXUSR);

    SpawnAttributes attributes;
    ArgumentVector arguments(setupPath, argument);
    pid_t pid = 0;
    // posix_spawn returns an error number instead of setting errno, so it is turned into text with
    // ErrnoText(spawned).
    const int spawned =
        ::posix_spawn(&pid, setupPath.c_str(), nullptr, attributes.Get(), arguments.Get(), environ);
    if (spawned != 0)
        return Outcome::Failure("cannot start the setup program " + setupPath + ": " +
                                ErrnoText(spawned));
    int status = 0;
    // waitpid is retried after a signal interrupts it; any other error ends with a failure.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return SystemFailure("cannot wait for the setup program ", setupPath);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {};
    // An end by signal reports the signal number; any other end reports the exit code.
    if (WIFSIGNALED(status))
        return Outcome::Failure("the setup program " + setupPath + " was ended by signal " +
                                std::to_string(WTERMSIG(status)));
    return Outcome::Failure("the setup program " + setupPath + " ended with exit code " +
                            std::to_string(WEXITSTATUS(status)));
}

Outcome LaunchDetached(const std::string& programPath, const std::string& argument)
{
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // In the child, stdin opens /dev/null for reading and stdout and stderr open it for writing.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        ::posix_spawn_file_actions_addopen(&actions, stream, "/dev/null",
                                           stream == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    SpawnAttributes attributes;
    ArgumentVector arguments(programPath, argument);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, programPath.c_str(), &actions, attributes.Get(),
                                      arguments.Get(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return Outcome::Failure("cannot start " + programPath + ": " + ErrnoText(spawned));
    return {};
}

} // namespace pgm::updater
