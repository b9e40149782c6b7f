#pragma once

#include "update/UpdateHost.h"

class QWidget;

namespace pgm::shell {

// The update's questions and messages as message boxes owned by the main
// window. Until the download window exists, the progress display shows
// nothing.
class QtUpdateHost : public update::UpdateHost
{
public:
    explicit QtUpdateHost(QWidget* owner = nullptr) : owner_(owner) {}
    void SetOwner(QWidget* owner) { owner_ = owner; }

    void Beep() override;
    void ShowMessage(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    bool AskYesNo(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    void SetBusyCursor(bool busy) override;
    void ProcessEvents() override;
    void SetProgress(std::int64_t, std::int64_t) override {}
    void SetCounterLine(const QString&) override {}
    void SetStatusLine(const QString&) override {}
    QString MainWindowCaption() const override;
    bool AskOkCancel(const QString& text, const QString& caption, update::TMsgIcon icon) override;
    void ShowWizard(bool, bool, const QString&) override {}
    void HideWizard() override {}
    void SetFileLine(const QString&) override {}
    void SetSourceLine(const QString&) override {}
    bool OpenUrl(const QString& url) override;
    void QuitApplication() override;

private:
    QWidget* owner_;
};

} // namespace pgm::shell
