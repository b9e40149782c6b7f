#include "updater/Outcome.h"

#include <cstring>
#include <unistd.h>

namespace pgm::updater {

std::string ErrnoText(int error)
{
    return std::strerror(error);
}

Fd& Fd::operator=(Fd&& other) noexcept
{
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
