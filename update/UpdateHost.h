#pragma once

#include "update/UpdateProblem.h"

#include <QString>
#include <QVariantList>

#include <cstdint>

namespace pgm::update {

enum class TMsgIcon
{
    None,
    Information,
    Question,
    Warning,
    Error
};

// What the update asks of the window: message boxes, the beep, the busy
// cursor, the wizard's progress display and event processing. The program
// implements it with Qt; tests with a scripted fake.
class UpdateHost
{
public:
    virtual ~UpdateHost() = default;

    // The system's "asterisk" sound.
    virtual void Beep() = 0;
    // A box with an OK button. A "\r" in text is a line break.
    virtual void ShowMessage(const QString& text, const QString& caption, TMsgIcon icon) = 0;
    // A box that says why the update ended otherwise than asked, in the
    // window's words for the problem.
    virtual void ShowProblem(UpdateProblem problem, const QVariantList& args,
                             const QString& caption, TMsgIcon icon) = 0;
    // A Yes/No question; true for Yes.
    virtual bool AskYesNo(const QString& text, const QString& caption, TMsgIcon icon) = 0;
    virtual void SetBusyCursor(bool busy) = 0;
    // Handles pending window events, so that the window stays responsive and
    // a Cancel click arrives.
    virtual void ProcessEvents() = 0;

    // The wizard's progress display.
    virtual void SetProgress(std::int64_t maximum, std::int64_t position) = 0;
    virtual void SetCounterLine(const QString& text) = 0;
    virtual void SetStatusLine(const QString& text) = 0;

    // The caption of the program's main window, for the new-version question.
    virtual QString MainWindowCaption() const = 0;

    // An OK/Cancel question; true for OK.
    virtual bool AskOkCancel(const QString& text, const QString& caption, TMsgIcon icon) = 0;

    // The download window: shown while files are fetched. Its Cancel button
    // calls CancelBtnClick.
    virtual void ShowWizard(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption) = 0;
    virtual void HideWizard() = 0;
    virtual void SetFileLine(const QString& text) = 0;
    virtual void SetSourceLine(const QString& text) = 0;

    // Opens a web page in the desktop's browser; false when that fails.
    virtual bool OpenUrl(const QString& url) = 0;
    // Ends the program's event loop without the main window's closing, so
    // that the updater can replace its files.
    virtual void QuitApplication() = 0;
};

} // namespace pgm::update
