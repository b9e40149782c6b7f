/*
 * Declares the update host that the update code calls for its dialogs and progress display. It
 * owns the download window for its whole life; the main window is only borrowed and can be
 * replaced with SetOwner.
 */
#pragma once

#include "update/UpdateHost.h"
#include "update/wizard/Wizard.h"

#include <memory>

class QWidget;

namespace pgm::shell {

// The update's questions and messages as message boxes owned by the main
// window, and its download window.
class QtUpdateHost : public update::UpdateHost
{
public:
    explicit QtUpdateHost(QWidget* owner = nullptr);
    ~QtUpdateHost() override;
    void SetOwner(QWidget* owner) { owner_ = owner; }
    // A reference to the owned window, valid as long as this host lives.
    update::TfmWizard& Wizard() { return *wizard_; }

    void Beep() override;
    void ShowMessage(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    void ShowProblem(update::UpdateProblem problem, const QVariantList& args,
                     const QString& caption, update::TMsgIcon icon) override;
    bool AskYesNo(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    void SetBusyCursor(bool busy) override;
    void ProcessEvents() override;
    void SetProgress(std::int64_t maximum, std::int64_t position) override;
    void SetCounterLine(const QString& text) override;
    void SetStatusLine(const QString& text) override;
    QString MainWindowCaption() const override;
    bool AskOkCancel(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    void ShowWizard(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption) override;
    void HideWizard() override;
    void SetFileLine(const QString& text) override;
    void SetSourceLine(const QString& text) override;
    bool OpenUrl(const QString& url) override;
    void QuitApplication() override;

private:
    // The window a box belongs to: the download window while it shows.
    QWidget* BoxOwner() const;

    // Not owned and may be null; boxes shown outside the download window then have no parent, and
    // MainWindowCaption is empty.
    QWidget* owner_;
    // Created in the constructor and never reset, so Wizard and the forwarding methods dereference
    // it without checks.
    std::unique_ptr<update::TfmWizard> wizard_;
};

} // namespace pgm::shell
