#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>

namespace pgm::test {

// A scratch folder tree for one test, removed with the object. Paths are
// given relative to the root, '/'-separated, as bytes so that names which are
// not valid UTF-8 can be made too.
class TempTree
{
public:
    TempTree();

    QByteArray Root() const { return root_; }
    QString RootText() const;
    QByteArray Path(const QByteArray& relative) const;

    // Creates the file with `size` bytes, and its folders.
    void File(const QByteArray& relative, std::int64_t size = 0);
    void Folder(const QByteArray& relative);
    void Link(const QByteArray& relative, const QByteArray& target);
    bool Exists(const QByteArray& relative) const; // lstat: a link counts as itself
    // Makes a chain of folders whose full path is at least `minLength` bytes
    // (longer than one system call takes, if wanted) with a five-byte file
    // `fileName` at the bottom; returns the bottom folder's path.
    QByteArray LongFolder(int minLength, const QByteArray& fileName);

    // The data folder of this test process (XDG_DATA_HOME), and the trash in it.
    static QByteArray DataHome();
    bool InTrash(const QByteArray& name) const;

private:
    QTemporaryDir dir_;
    QByteArray root_;
};

// Runs `body` in a child process that has entered `folder` and, when the
// test runs as root (whose permission bits stop nothing), dropped to an
// unprivileged user. The child's exit status: what `body` returns, 3 when
// it could not enter `folder`, 4 when it could not drop its rights; -1 when
// it did not end normally.
int ExitStatusAsNobodyIn(const QByteArray& folder, const std::function<int()>& body);

} // namespace pgm::test
