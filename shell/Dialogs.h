#pragma once

#include <QString>

#include <optional>

namespace pgm::shell {

// What the program asks and tells the user. The window implements it with
// message boxes and file dialogs; tests with a scripted fake.
class Dialogs
{
public:
    virtual ~Dialogs() = default;

    // Error style: error icon, modal, on top.
    virtual void Error(const QString& text, const QString& caption) = 0;
    // Notice style: information icon, modal, on top.
    virtual void Notice(const QString& text, const QString& caption) = 0;
    // Question style with Yes and No; true for Yes.
    virtual bool Question(const QString& text, const QString& caption) = 0;
    // The folder chooser, opening in `startFolder`; nothing when cancelled.
    virtual std::optional<QString> ChooseFolder(const QString& title,
                                                const QString& startFolder) = 0;
    // The file chooser, opening in `startFolder`; nothing when cancelled.
    virtual std::optional<QString> ChooseFile(const QString& startFolder) = 0;
    // The general error report for an error that ended a handler.
    virtual void ReportError(const QString& text) = 0;
};

} // namespace pgm::shell
