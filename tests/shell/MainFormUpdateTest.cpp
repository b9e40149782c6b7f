// What the window does about updates: a build without the maker's key never
// asks a server, and one with a key asks at start only while the user lets it.
#include "tests/shell/MainFormFixture.h"

#include "shell/MainForm.h"
#include "tests/update/UpdateCheckFixture.h"
#include "update/OnlineUpdate.h"
#include "update/Transfer.h"

#include <QCheckBox>
#include <QDir>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace pgm {
namespace {

using test::MainFormTest;

TEST_F(MainFormTest, WithoutAKeyTheUpdateButtonSaysWhereUpdatesComeFrom)
{
    shell::TMainForm& f = Form();
    EXPECT_FALSE(f.BitBtn2->isEnabled()) << "nothing given yet";
    f.SetOnlineUpdate(nullptr, QString());
    EXPECT_TRUE(f.BitBtn2->isEnabled());
    EXPECT_FALSE(f.UpdateAtStartCheckBox->isVisibleTo(&f)) << "nothing to switch";
    f.BitBtn2->click();
    EXPECT_EQ(dialogs.shown,
              QStringList{QStringLiteral(
                  "notice|Diese Ausgabe von Purgomat erhält ihre Updates von dort, wo sie "
                  "installiert wurde, zum Beispiel über die Paketverwaltung.|Updatecheck")});
}

TEST_F(MainFormTest, TheCheckAtStartFollowsItsOptionAndTheBoxStoresIt)
{
    struct Case
    {
        const char* what;
        QByteArray settings; // empty: no settings file
        bool checked;
        update::TnuSchedule schedule;
    };
    const Case cases[] = {
        {"no settings: on", QByteArray(), true, update::schStart},
        {"an older file without the key: on", "[Settings]\r\nZeitintervall=5\r\n", true,
         update::schStart},
        {"switched off", "[Settings]\r\nUpdateCheckAtStart=0\r\n", false, update::schNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        form.reset();
        QFile::remove(Data("pgm-settings.ini"));
        if (!c.settings.isEmpty())
            Put(Data("pgm-settings.ini"), c.settings);
        update::ResetTransferAbortForTests();
        update::test::ScriptedUpdateHost host;
        update::test::UpdateFiles files;
        update::TOnlineUpdate window(host, QStringLiteral("updates.purgomat.example"),
                                     files.PublicKey(), paths.programFolder);
        window.NetUpdater1->CheckTimer().stop();
        shell::TMainForm& f = Form();
        f.SetOnlineUpdate(&window, files.Path(QStringLiteral("server/")));
        EXPECT_TRUE(f.UpdateAtStartCheckBox->isVisibleTo(&f));
        EXPECT_EQ(f.UpdateAtStartCheckBox->isChecked(), c.checked);
        EXPECT_EQ(window.NetUpdater1->Schedule, c.schedule);
        if (c.checked) {
            // Switched off before the check has run: it does not run, and
            // the choice is stored.
            f.UpdateAtStartCheckBox->click();
            EXPECT_EQ(window.NetUpdater1->Schedule, update::schNone);
            EXPECT_TRUE(Bytes(Data("pgm-settings.ini")).contains("UpdateCheckAtStart=0\r\n"));
            f.UpdateAtStartCheckBox->click();
            EXPECT_TRUE(Bytes(Data("pgm-settings.ini")).contains("UpdateCheckAtStart=1\r\n"));
        }
        form.reset(); // the window goes before the update component
    }
}

// An interrupted install finished or undone at start changes the program
// under the running window: its caption follows what is installed.
TEST_F(MainFormTest, TheCaptionShowsTheInstalledVersionAfterARecovery)
{
    update::ResetTransferAbortForTests();
    update::test::ScriptedUpdateHost host;
    update::test::UpdateFiles files;
    update::TOnlineUpdate window(host, QStringLiteral("updates.purgomat.example"),
                                 files.PublicKey(), paths.programFolder);
    window.NetUpdater1->CheckTimer().stop();
    shell::TMainForm& f = Form();
    f.SetOnlineUpdate(&window, files.Path(QStringLiteral("server/")));
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Purgomat V1.0.3 ")))
        << f.windowTitle().toStdString();
    Put(paths.programFolder + QStringLiteral("ver.ini"), "Version=1.0.2\r\n");
    ASSERT_TRUE(window.NetUpdater1->InstalledVersionChanged);
    window.NetUpdater1->InstalledVersionChanged();
    EXPECT_TRUE(f.windowTitle().startsWith(QStringLiteral("Purgomat V1.0.2 ")))
        << f.windowTitle().toStdString();
    EXPECT_EQ(f.ProgramVersion, QStringLiteral("1.0.2"));
    form.reset(); // the window goes before the update component
}

TEST(UpdateLogFolder, TheProgramFolderOnlyWhenItIsTheUsers)
{
    QTemporaryDir own;
    const QString ownFolder = own.path() + u'/';
    EXPECT_EQ(update::TOnlineUpdate::LogFolderFor(ownFolder, QStringLiteral("/data/")), ownFolder);
    EXPECT_EQ(update::TOnlineUpdate::LogFolderFor(own.path() + QStringLiteral("/missing/"),
                                                  QStringLiteral("/data/")),
              QStringLiteral("/data/"));
    EXPECT_EQ(update::TOnlineUpdate::LogFolderFor(QString(), QStringLiteral("/data/")),
              QStringLiteral("/data/"));
    // A folder of another account: as root one is made; otherwise the root
    // folder is one.
    QString foreign = QStringLiteral("/");
    QTemporaryDir other;
    if (::geteuid() == 0) {
        foreign = other.path() + u'/';
        ASSERT_EQ(::chown(QFile::encodeName(other.path()).constData(), 65534, 65534), 0);
    }
    EXPECT_EQ(update::TOnlineUpdate::LogFolderFor(foreign, QStringLiteral("/data/")),
              QStringLiteral("/data/"));
}

} // namespace
} // namespace pgm
