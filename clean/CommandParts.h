#pragma once

// What the commands of purgomat-clean share: the printer of their outcome
// lines and the host of a run without a window.
#include "clean/Quoting.h"
#include "engine/RunHost.h"
#include "logging/LogFile.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace pgm::clean {

// The window keeps its log within this many bytes; so does every run here.
inline constexpr std::uint32_t LogSizeLimit = 1000000;
// A terminal's progress line is redrawn at most this often.
inline constexpr qint64 ProgressIntervalMs = 100;

// How the outcome lines are written.
struct PrintOptions
{
    bool progress = false; // redraw a progress line (a terminal that is not --quiet)
    bool quote = false;    // a terminal: paths as TerminalQuoted shows them
    char end = '\n';       // '\0' with --null
};

// Writes the outcome lines and the progress: texts in the locale's encoding,
// paths as the system's bytes (quoted on a terminal). The progress line is
// redrawn in place and is wiped before any other line, so that it never
// mixes with them.
class Printer
{
public:
    Printer(std::FILE* out, const PrintOptions& options) : out_(out), options_(options) {}

    void Line(const QString& label, const QByteArray& path = QByteArray(),
              const QString& tail = QString())
    {
        WipeProgress();
        Write(label.toLocal8Bit());
        Write(options_.quote ? TerminalQuoted(path) : path);
        Write(tail.toLocal8Bit());
        std::fputc(options_.end, out_);
    }
    void Raw(const QByteArray& bytes)
    {
        WipeProgress();
        Write(bytes);
    }
    // `text` is made only when the line is due.
    template <typename MakeText> void Progress(MakeText makeText)
    {
        if (!options_.progress || (clock_.isValid() && clock_.elapsed() < ProgressIntervalMs))
            return;
        clock_.start();
        WipeProgress();
        Write(makeText().toLocal8Bit());
        shown_ = true;
        std::fflush(out_);
    }
    void WipeProgress()
    {
        if (!shown_)
            return;
        // Back to the line's start and clear it.
        Write("\r\033[K");
        shown_ = false;
    }

private:
    void Write(const QByteArray& bytes)
    {
        if (!bytes.isEmpty())
            std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out_);
    }

    std::FILE* out_;
    PrintOptions options_;
    bool shown_ = false;
    QElapsedTimer clock_;
};

inline void PrintError(std::FILE* err, const QString& text)
{
    std::fprintf(err, "purgomat-clean: %s\n", text.toLocal8Bit().constData());
}

// The run's host without a window: options fixed for the run, the log if
// it is on, and the pending signal checked wherever the window would process
// its events.
class CommandHost : public engine::RunHost
{
public:
    CommandHost(bool direct, std::FILE* err) : direct_(direct), err_(err) {}

    logging::TLogFile* log = nullptr;
    std::function<void()> processEvents;

    bool DirectDeleteChosen() override { return direct_; }
    bool LoggingOn() override { return log != nullptr; }
    bool MessagesOn() override { return false; }
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override
    {
        log->Add(timeStamp, title, description);
    }
    void SetStatusText(const QString&) override {}
    void PopupMessage(const QString&) override {}
    bool AskQuestion(const QString&, const QString&) override { return false; }
    void ShowError(const QString& text, const QString&) override { PrintError(err_, text); }
    void SetAbortEnabled(bool) override {}
    void ProcessEvents() override
    {
        if (processEvents)
            processEvents();
    }

private:
    bool direct_;
    std::FILE* err_;
};

} // namespace pgm::clean
