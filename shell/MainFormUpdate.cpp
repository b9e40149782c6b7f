// The main window's side of the online update: giving it the update
// window, its button (a Cancel while a check runs), and the check at start.
#include "shell/MainForm.h"

#include "shell/Dialogs.h"
#include "update/NetUpdater.h"
#include "update/OnlineUpdate.h"

#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QDate>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>

namespace pgm::shell {

void TMainForm::SetOnlineUpdate(update::TOnlineUpdate* onlineUpdate, const QString& updateLocation)
{
    OnlineUpdate = onlineUpdate;
    updateLocation_ = updateLocation;
    updatesGiven_ = true;
    BitBtn2->setEnabled(true);
    UpdateAtStartCheckBox->setVisible(OnlineUpdate != nullptr);
    if (OnlineUpdate == nullptr)
        return;
    update::TNetUpdater* updater = OnlineUpdate->NetUpdater1;
    updater->SetLogFolder(update::TOnlineUpdate::LogFolderFor(ProgramFolder, store_.DataFolder()));
    updater->SetDataFolder(store_.DataFolder());
    if (!UpdateAtStartCheckBox->isChecked())
        updater->Schedule = update::schNone;
    // While a check runs (also the one at start), the button cancels it.
    connect(updater, &update::TNetUpdater::CheckRunningChanged, this, [this](bool running) {
        BitBtn2->setText(running ? QStringLiteral("Abbrechen") : QStringLiteral("&Updatecheck"));
        BitBtn2->setIcon(style()->standardIcon(running ? QStyle::SP_DialogCancelButton
                                                       : QStyle::SP_BrowserReload));
    });
    // An interrupted install finished or undone at start changes what is
    // installed under the running window.
    updater->InstalledVersionChanged = [this] {
        ReadVersion();
        setWindowTitle(MainCaption(ProgramVersion, QDate::currentDate().year()));
    };
}

void TMainForm::UpdateAtStartCheckBoxClick()
{
    // Before the check at start has run, switching it off takes effect now.
    if (OnlineUpdate != nullptr && !UpdateAtStartCheckBox->isChecked() &&
        OnlineUpdate->NetUpdater1->Schedule == update::schStart)
        OnlineUpdate->NetUpdater1->Schedule = update::schNone;
    WriteSettings();
}

void TMainForm::BitBtn2Click()
{
    if (!updatesGiven_)
        return;
    if (OnlineUpdate == nullptr) {
        dialogs_.Notice(QStringLiteral("Diese Ausgabe von Purgomat erhält ihre Updates von dort, "
                                       "wo sie installiert wurde, zum Beispiel über die "
                                       "Paketverwaltung."),
                        QStringLiteral("Updatecheck"));
        return;
    }
    // One check at a time: its transfers keep the window alive, and a
    // click meanwhile is the Cancel the button then offers.
    if (OnlineUpdate->NetUpdater1->Checking()) {
        OnlineUpdate->NetUpdater1->CancelCheck();
        return;
    }
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
    OnlineUpdate->PrepareOnlineUpdate(ProgramVersion, updateLocation_,
                                      QStringLiteral("pgm_update.inf"), 0);
    OnlineUpdate->RunOnlineUpdate(true);
    OnlineUpdate->NetUpdater1->LogFile = false;
}

} // namespace pgm::shell
