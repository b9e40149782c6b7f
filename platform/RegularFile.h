#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace pgm::platform {

// What stood at a name when it was opened or read.
enum class FileStatus
{
    Ok,         // a regular file, opened or read
    Missing,    // nothing at the name (ENOENT)
    Link,       // a symbolic link at the name, left alone
    Folder,     // a folder at the name
    NotRegular, // a FIFO, a device or a socket, never opened
    TooLarge,   // more bytes than the bound
    Failed,     // the system refused; errno in `err` (ENOTDIR for a file on the way)
};

// Whether a symbolic link at the name itself is followed. The program's own
// files never are: a link planted there is not ours. A file the user names
// (ver.ini beside the program, a file chosen to read) may be one.
enum class AtLink
{
    Refuse,
    Follow,
};

struct RegularFileOpening
{
    FileStatus status = FileStatus::Missing;
    int fd = -1;           // open for reading only when Ok; the caller closes it
    int err = 0;           // the errno behind Missing and Failed
    std::int64_t size = 0; // the file's size when it was opened
};

// Opens `name` (a path relative to `folderFd`, or AT_FDCWD) for reading when
// it is a regular file. What is there is looked at first, so a FIFO, a
// device or a socket is never opened (a FIFO would wait for a writer, a
// device may act on the open); the open itself is O_NONBLOCK and checked
// again, for a name swapped in between.
RegularFileOpening OpenRegularFileAt(int folderFd, const QByteArray& name,
                                     AtLink link = AtLink::Refuse);

struct RegularFileReadOptions
{
    std::int64_t maxBytes = 0;
    AtLink link = AtLink::Refuse;
    // A larger file gives its first maxBytes bytes (and `cut`) instead of
    // TooLarge: for files whose head is worth having.
    bool takeHead = false;
    // The SHA-256 of the bytes read goes to `sha256`.
    bool sha256 = false;
    // Without it only the length (and the digest) is kept, for a file that
    // is checked, not used.
    bool keepBytes = true;
};

struct RegularFileRead
{
    FileStatus status = FileStatus::Missing;
    int err = 0;             // the errno behind Missing and Failed
    std::int64_t size = 0;   // the size the file stated when it was opened
    std::int64_t length = 0; // bytes read (at most maxBytes)
    bool cut = false;        // takeHead left bytes after maxBytes unread
    QByteArray bytes;        // what was read, with keepBytes and Ok
    QByteArray sha256;       // the raw digest, when asked for and Ok
    bool Ok() const { return status == FileStatus::Ok; }
};

// Reads the whole regular file `name` of `folderFd` (or AT_FDCWD), opened
// as OpenRegularFileAt opens it, up to `maxBytes`. A file that grows past
// the bound while it is read is TooLarge as well; one that shrinks gives
// what it still held.
RegularFileRead ReadRegularFileAt(int folderFd, const QByteArray& name,
                                  const RegularFileReadOptions& options);

// The same for a path given as text.
RegularFileRead ReadRegularFile(const QString& path, const RegularFileReadOptions& options);

} // namespace pgm::platform
