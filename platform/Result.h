#pragma once

#include <QString>

#include <stdexcept>

namespace pgm::platform {

// Outcome of one operating-system call that may fail: errors cross layers as
// values, with the text the user (or the log) should see.
struct Result
{
    bool ok = true;
    QString error;

    static Result Success() { return {}; }
    static Result Failure(QString text) { return {false, std::move(text)}; }
    explicit operator bool() const { return ok; }
};

// An error of the file layer that ends the interrupted operation and travels
// up to the general error report. The message carries the file name and the
// system's reason.
class FileError : public std::runtime_error
{
public:
    explicit FileError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message)
    {}
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// The system's reason for errno value `err`, as text.
QString SystemReason(int err);

// "Listenindex überschreitet das Maximum (<index>)": a list read past its end.
QString ListIndexText(int index);
std::out_of_range ListIndexError(int index);

// "Datei "<name>" kann nicht erstellt werden. <reason>"
QString CannotCreateText(const QString& fileName, const QString& reason);
// "Datei <name> kann nicht geöffnet werden. <reason>"
QString CannotOpenText(const QString& fileName, const QString& reason);
// "Datei <name> kann nicht gelöscht werden. <reason>"
QString CannotDeleteText(const QString& fileName, const QString& reason);

// Reasons of our own, for refusals the system does not make.
QString TooLargeReason();  // "Die Datei ist zu groß."
QString NotAFileReason();  // a FIFO, a device or a socket
QString LineBreakReason(); // a list entry that would become two lines

} // namespace pgm::platform
