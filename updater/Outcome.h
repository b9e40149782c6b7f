#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace pgm::updater {

// How a step ended: ok, or the reason it failed, in one line of text that the
// program shows to the user at its next start.
struct Outcome
{
    bool ok = true;
    std::string error;

    static Outcome Success() { return {}; }
    static Outcome Failure(std::string why) { return {false, std::move(why)}; }
};

// Writes all of `bytes`, resuming after a signal; false on an error (errno
// set).
bool WriteAll(int fd, std::string_view bytes);

// The folder of `path`: "." without a slash, "/" for a name at the root.
std::string FolderOf(const std::string& path);

// The system's text for an error number ("Permission denied").
std::string ErrnoText(int error);

// `what` + `path` + ": " + the text of errno, which is read before anything
// else can change it.
Outcome SystemFailure(std::string_view what, std::string_view path);
// The same for a path opened without following a link, where ELOOP means
// that the path is one.
Outcome NoFollowFailure(std::string_view what, std::string_view path);

// A file descriptor that is closed with the object.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept;
    ~Fd();

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

} // namespace pgm::updater
