/*
 * Shared helpers: a complete-write loop, the folder part of a path, failure texts built from
 * errno, and the move and close rules of the Fd owner.
 */
#include "updater/Outcome.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace pgm::updater {

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // write may take fewer bytes than asked; the loop drops what was written and sends the
        // rest.
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    // For example "/a/b" gives "/a", "/a" gives "/", and "b" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

Outcome SystemFailure(std::string_view what, std::string_view path)
{
    // errno is saved first, because building the text can allocate and change it.
    const int error = errno;
    std::string text(what);
    text.append(path);
    text.append(": ");
    text.append(ErrnoText(error));
    return Outcome::Failure(std::move(text));
}

Outcome NoFollowFailure(std::string_view what, std::string_view path)
{
    const int error = errno;
    if (error != ELOOP)
        return SystemFailure(what, path);
    std::string text(what);
    text.append(path);
    text.append(": it is a symbolic link");
    return Outcome::Failure(std::move(text));
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    // The held descriptor is closed and the other's is taken; the other is left at -1, so its
    // destructor closes nothing.
    if (this != &other)
        Reset(std::exchange(other.fd_, -1));
    return *this;
}

Fd::~Fd()
{
    Reset();
}

void Fd::Reset(int fd)
{
    // A close interrupted by a signal has still released the descriptor on
    // Linux, so it is not retried.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace pgm::updater
