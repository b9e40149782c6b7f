#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgm::test {

// Another process that takes the log's lock and then stops itself, as a
// process stopped by Ctrl+Z while it writes does. LetGo ends it, which lets
// the lock go.
class LockHolder
{
public:
    explicit LockHolder(const QString& logFile)
    {
        const QByteArray path = QFile::encodeName(logFile + QStringLiteral(".lock"));
        int ready[2];
        if (pipe(ready) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            const int fd = open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
            const char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (write(ready[1], &ok, 1) != 1)
                _exit(2);
            raise(SIGSTOP);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = 'n';
        const bool told = pid_ > 0 && read(ready[0], &ok, 1) == 1;
        close(ready[0]);
        int status = 0;
        held_ =
            told && ok == 'y' && waitpid(pid_, &status, WUNTRACED) == pid_ && WIFSTOPPED(status);
    }
    ~LockHolder() { LetGo(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool Held() const { return held_; }
    void LetGo()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

} // namespace pgm::test
