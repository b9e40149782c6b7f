#pragma once

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pgm::test {

// A FIFO at `path` that tells whether anyone opened it for reading. A
// reader that opens it without O_NONBLOCK waits for a writer: the watch
// then becomes that writer, which records the fault and lets the reader go
// on (it reads an empty file), so a test of a reader that blocks fails
// instead of hanging. Header only: the helper needs no library of ours.
class FifoWatch
{
public:
    explicit FifoWatch(const QByteArray& path) : path_(path)
    {
        made_ = mkfifo(path_.constData(), 0600) == 0;
        if (made_)
            thread_ = std::thread([this] { Watch(); });
    }
    ~FifoWatch()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    FifoWatch(const FifoWatch&) = delete;
    FifoWatch& operator=(const FifoWatch&) = delete;

    bool Made() const { return made_; }
    // Someone had it open for reading; stops watching, so call it after the
    // read under test.
    bool OpenedForReading()
    {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
        return opened_;
    }

private:
    void Watch()
    {
        while (!done_) {
            // Succeeds only while a reader has the FIFO open (ENXIO otherwise).
            const int fd = open(path_.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                opened_ = true;
                close(fd);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    QByteArray path_;
    bool made_ = false;
    std::atomic<bool> done_{false};
    std::atomic<bool> opened_{false};
    std::thread thread_;
};

} // namespace pgm::test
