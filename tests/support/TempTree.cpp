/*
 * Builds the files, folders and links a test asks for under a QTemporaryDir root, and runs code in
 * a forked child. Each step that fails is reported with ADD_FAILURE, which does not stop the test.
 * Every relative path goes through Path, and each creator first makes the missing parent folders.
 */
#include "tests/support/TempTree.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgm::test {
namespace {

// Creates each prefix in turn and ignores mkdir's result, so folders that already exist pass; a
// real failure shows only when the caller's later open or symlink fails. For "/r/a" the parts are
// "", "r" and "a": the empty first part is skipped, then /r and /r/a are made.
void MakeFolders(const QByteArray& path)
{
    QByteArray partial;
    for (const QByteArray& part : path.split('/')) {
        partial += part;
        if (!partial.isEmpty())
            mkdir(partial.constData(), 0755);
        partial += '/';
    }
}

// Cuts at the last '/': "/r/a/f" gives "/r/a".
QByteArray ParentOf(const QByteArray& path)
{
    return path.left(path.lastIndexOf('/'));
}

} // namespace

TempTree::TempTree()
{
    if (!dir_.isValid())
        ADD_FAILURE() << "cannot create a temporary folder";
    root_ = QFile::encodeName(dir_.path());
}

QString TempTree::RootText() const
{
    return QFile::decodeName(root_);
}

QByteArray TempTree::Path(const QByteArray& relative) const
{
    return relative.isEmpty() ? root_ : root_ + '/' + relative;
}

void TempTree::File(const QByteArray& relative, std::int64_t size)
{
    const QByteArray path = Path(relative);
    MakeFolders(ParentOf(path));
    // O_TRUNC empties a file that already exists; ftruncate then extends it to `size` bytes
    // without writing them.
    const int fd = open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot create " << path.constData() << ": " << std::strerror(errno);
        return;
    }
    if (size > 0 && ftruncate(fd, size) != 0)
        ADD_FAILURE() << "cannot size " << path.constData();
    close(fd);
}

void TempTree::Folder(const QByteArray& relative)
{
    MakeFolders(Path(relative));
}

void TempTree::Link(const QByteArray& relative, const QByteArray& target)
{
    const QByteArray path = Path(relative);
    MakeFolders(ParentOf(path));
    if (symlink(target.constData(), path.constData()) != 0)
        ADD_FAILURE() << "cannot link " << path.constData();
}

bool TempTree::Exists(const QByteArray& relative) const
{
    struct stat st;
    return lstat(Path(relative).constData(), &st) == 0;
}

// Steps down with mkdirat and openat from the open parent, so no call ever gets the whole long
// path. Each step adds 201 bytes: from a 30-byte root, a minLength of 1000 takes five steps and
// ends at 1035.
QByteArray TempTree::LongFolder(int minLength, const QByteArray& fileName)
{
    const QByteArray part(200, 'd');
    int fd = open(root_.constData(), O_RDONLY | O_DIRECTORY);
    QByteArray path = root_;
    while (path.size() < minLength && fd >= 0) {
        mkdirat(fd, part.constData(), 0755);
        const int next = openat(fd, part.constData(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = next;
        path += '/' + part;
    }
    const int file = openat(fd, fileName.constData(), O_WRONLY | O_CREAT, 0644);
    if (file < 0 || write(file, "12345", 5) != 5)
        ADD_FAILURE() << "cannot make the long path";
    if (file >= 0)
        close(file);
    close(fd);
    return path;
}

QByteArray TempTree::DataHome()
{
    const char* home = std::getenv("XDG_DATA_HOME");
    return home ? QByteArray(home) : QByteArray();
}

bool TempTree::InTrash(const QByteArray& name) const
{
    struct stat st;
    return lstat((DataHome() + "/Trash/files/" + name).constData(), &st) == 0;
}

int ExitStatusAsNobodyIn(const QByteArray& folder, const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (chdir(folder.constData()) != 0)
            _exit(3);
        // setgid has to come before setuid, because once the user id is dropped the group can no
        // longer be changed.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(4);
        // _exit ends the child without running the exit handlers it inherited from the test
        // process.
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace pgm::test
