/*
 * Declares the Dialogs implementation that shows message boxes and the platform's folder and file
 * choosers. Each one is parented to a single owner widget, which can be set later or replaced.
 */
#pragma once

#include "shell/Dialogs.h"

class QWidget;

namespace pgm::shell {

// The dialogs as message boxes and the platform's file dialogs.
class QtDialogs : public Dialogs
{
public:
    explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void Error(const QString& text, const QString& caption) override;
    void Notice(const QString& text, const QString& caption) override;
    bool Question(const QString& text, const QString& caption) override;
    std::optional<QString> ChooseFolder(const QString& title, const QString& startFolder) override;
    std::optional<QString> ChooseFile(const QString& startFolder) override;
    void ReportError(const QString& text) override;

private:
    // May be null; the boxes then open without a parent window.
    QWidget* owner_;
};

} // namespace pgm::shell
