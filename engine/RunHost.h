#pragma once

#include <QString>

namespace pgm::engine {

// What a cleaning run reads from and reports to its window. The options are
// asked afresh at every use, since the user may switch them during a run.
// A log record that cannot be written throws (pgm::platform::FileError); the
// run lets that end it.
class RunHost
{
public:
    virtual ~RunHost() = default;

    virtual bool DirectDeleteChosen() = 0; // else: into the trash
    virtual bool LoggingOn() = 0;
    virtual bool MessagesOn() = 0;

    virtual void AddLogRecord(const QString& timeStamp, const QString& title,
                              const QString& description) = 0;
    virtual void SetStatusText(const QString& text) = 0;
    virtual void PopupMessage(const QString& text) = 0;
    // Question style (Yes and No); true for Yes.
    virtual bool AskQuestion(const QString& text, const QString& caption) = 0;
    // Error style notice.
    virtual void ShowError(const QString& text, const QString& caption) = 0;
    virtual void SetAbortEnabled(bool enabled) = 0;
    virtual void ProcessEvents() = 0;
};

// The local time as every log record carries it: "dd.mm.yyyy hh:mm:ss".
QString LogTimeStamp();

} // namespace pgm::engine
