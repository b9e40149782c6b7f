// The preview: what a run would remove now, as the window opens and feeds it.
#include "shell/MainForm.h"
#include "shell/PreviewForm.h"
#include "shell/StartCheck.h"

#include <QEvent>
#include <QPushButton>

namespace pgm::shell {
namespace {

// Calls back whenever the watched control is enabled or disabled.
class EnabledWatch : public QObject
{
public:
    EnabledWatch(QObject* parent, std::function<void()> changed)
        : QObject(parent), changed_(std::move(changed))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange)
            changed_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> changed_;
};

// What a run of the window would walk now, with `conditions`.
PreviewRequest RequestOf(TMainForm& form, const engine::Conditions& conditions)
{
    PreviewRequest request = form.Cleaner().Source();
    request.conditions = conditions;
    return request;
}

} // namespace

void TMainForm::PreviewButtonClick()
{
    // As the start button: a preview must walk what a run would walk now,
    // and none is made while a run changes the folders.
    if (cleaner_.Running() || closeAfterRun_ || closing_)
        return;
    if (!CheckLists())
        return;
    const engine::ConditionsResult made =
        engine::MakeConditions(MinAgeMinutes, MinSizeKB, ExceptionList.Entries());
    if (!made.ok()) {
        ShowError(engine::ExceptionProblemText(made.problem, made.entry), QStringLiteral("Fehler"));
        return;
    }
    if (!PreviewForm) {
        PreviewForm = new TPreviewForm(dialogs_, this);
        PreviewForm->OnRun = [this] {
            RunHandler([this] { StartButtonClick(); });
        };
        PreviewForm->OnNeverRemove = [this](const QString& entry) {
            bool added = false;
            RunHandler([&] {
                int at = -1;
                for (int i = 0; i < ExceptionList.Count() && at < 0; ++i)
                    if (ExceptionList.Text(i) == entry)
                        at = i;
                if (at < 0)
                    ExceptionList.Append(entry, true);
                else
                    ExceptionList.SetChecked(at, true);
                WriteSettings();
                ShowConditions();
                added = true;
            });
            return added;
        };
    }
    PreviewForm->Collect(RequestOf(*this, made.conditions));
    PreviewForm->show();
    PreviewForm->raise();
    PreviewForm->activateWindow();
}

void TMainForm::WatchRunsForPreview()
{
    // The abort button is enabled exactly while a run works.
    AbortButton->installEventFilter(new EnabledWatch(this, [this] {
        const bool running = AbortButton->isEnabled();
        PreviewButton->setEnabled(!running);
        if (!PreviewForm)
            return;
        PreviewForm->SetRunning(running);
        // What the run removed is gone from the list: an open preview
        // collects again, without boxes (the lists were checked at its
        // opening; a run may have dropped a vanished folder since).
        if (!running && PreviewForm->isVisible())
            QTimer::singleShot(0, this, [this] {
                if (!PreviewForm->isVisible() || cleaner_.Running() || closing_)
                    return;
                const engine::ConditionsResult made =
                    engine::MakeConditions(MinAgeMinutes, MinSizeKB, ExceptionList.Entries());
                if (made.ok() && shell::CheckLists(WatchFolderList, FilterList, false).ok)
                    PreviewForm->Collect(RequestOf(*this, made.conditions));
            });
    }));
}

} // namespace pgm::shell
