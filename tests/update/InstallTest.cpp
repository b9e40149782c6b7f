// The install of an accepted update: target paths and their refusals, the
// install information, fetching what the signed release lists, the restart
// question, the updater's start, and what the next start takes over.
#include "InstallFixture.h"

#include "support/LocalServer.h"
#include "update/InstallInfo.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"

#include <QElapsedTimer>

#include <QSettings>
#include <QThread>
#include <algorithm>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace pgm::update {
namespace {

using test::InstallTest;
using test::ScriptedUpdateHost;
using test::UpdateFiles;

// Each case gives the path TargetDirPath must build for one release entry, or an empty path where
// it must refuse. The loop checks that an error text comes exactly with a refusal.
TEST(TargetDirPath, PlacesFilesInTheProgramFolderOnly)
{
    UpdateFiles files;
    const QString program = files.Path(QStringLiteral("prog/"));
    const QString temp = files.Path(QStringLiteral("temp/"));
    // "lib" is a real folder here, so a release entry that names "lib" as a file collides with it
    // and is refused.
    QDir().mkpath(program + QStringLiteral("lib"));
    QDir().mkpath(temp);
    QDir().mkpath(files.Path(QStringLiteral("outside")));
    // "linked" sits inside the program folder but points outside it. The cases expect a refusal
    // both as a SubDir and as the first part of a name, so the check must look at what is on disk
    // and not only at the text.
    ASSERT_EQ(::symlink(QFile::encodeName(files.Path(QStringLiteral("outside"))).constData(),
                        QFile::encodeName(program + QStringLiteral("linked")).constData()),
              0);
    // "pw" is a link to a system file. Writing a release file at that name would go through the
    // link, and the case expects a refusal.
    ASSERT_EQ(
        ::symlink("/etc/passwd", QFile::encodeName(program + QStringLiteral("pw")).constData()), 0);

    // "lib" and "lib/" give the same target. Folders that do not exist yet, as in "more/new/deep",
    // are accepted. Absolute paths, "..", a newline, an empty name, the temp folder and each
    // system target are refused.
    struct Case
    {
        TServerFile File;
        QString Path; // empty: refused
    } cases[] = {
        {{QStringLiteral("purgomat"), 0, tdApp, QString()}, program + QStringLiteral("purgomat")},
        {{QStringLiteral("x.so"), 0, tdApp, QStringLiteral("lib")},
         program + QStringLiteral("lib/x.so")},
        {{QStringLiteral("x.so"), 0, tdApp, QStringLiteral("lib/")},
         program + QStringLiteral("lib/x.so")},
        {{QStringLiteral("sub/x.so"), 0, tdApp, QString()}, program + QStringLiteral("sub/x.so")},
        {{QStringLiteral("new/deep/x"), 0, tdApp, QStringLiteral("more")},
         program + QStringLiteral("more/new/deep/x")},
        // The temp folder keeps only downloads.
        {{QStringLiteral("t.bin"), 0, tdTempDir, QString()}, QString()},
        {{QStringLiteral("/etc/passwd"), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("../x"), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdApp, QStringLiteral("a/../../b")}, QString()},
        {{QStringLiteral("x"), 0, tdApp, QStringLiteral("/tmp")}, QString()},
        {{QStringLiteral("a\nb"), 0, tdApp, QString()}, QString()},
        {{QString(), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdApp, QStringLiteral("linked")}, QString()},
        {{QStringLiteral("linked/x"), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("pw"), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("lib"), 0, tdApp, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdWindows, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdSystem, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdProgramFiles, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdCommonAppData, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdCommonDesktop, QString()}, QString()},
        {{QStringLiteral("x"), 0, tdCommonProgramFiles, QString()}, QString()},
    };
    for (const auto& c : cases) {
        // The temp folder is passed as well, yet an entry aimed at tdTempDir is refused.
        const TargetPath target = TargetDirPath(c.File, program, temp);
        EXPECT_EQ(target.Path, c.Path)
            << c.File.FileName.toStdString() << " in " << c.File.SubDir.toStdString();
        EXPECT_EQ(target.Error.isEmpty(), !c.Path.isEmpty()) << target.Error.toStdString();
    }

    // The whole list: names and targets must be unique; many files are fine.
    QList<TServerFile> list{{QStringLiteral("ver.ini"), 1, tdApp, QString()}};
    // Ten thousand entries, f0 to f9999, are spread over d0 to d6 by i % 7, so f3 goes to d3/f3.
    // Every name and target is unique, and the whole list must pass.
    for (int i = 0; i < 10000; ++i)
        list.append({QStringLiteral("f%1").arg(i), 1, tdApp, QStringLiteral("d%1").arg(i % 7)});
    EXPECT_EQ(CheckServerFiles(list, program, temp), QString());
    // "f3" in the program folder itself has a target that differs from d3/f3, but the name
    // repeats.
    list.append({QStringLiteral("f3"), 1, tdApp, QString()});
    EXPECT_NE(CheckServerFiles(list, program, temp), QString()) << "the same name twice";
    // Takes the duplicate away again, so the next append is the only fault in the list.
    list.removeLast();
    // f0 already sits in d0 (0 % 7 = 0), so this entry repeats both the name and the target.
    list.append({QStringLiteral("f0"), 1, tdApp, QStringLiteral("d0")});
    EXPECT_NE(CheckServerFiles(list, program, temp), QString());
}

// The install information is written as lines ending in CR LF. The version comes first, then the
// date, then a pair of lines for each file: its copy in the temp folder, then its place in the
// program folder.
TEST(InstallInfoFile, IsWrittenAndReadBackAndTakesAnyBytes)
{
    UpdateFiles files;
    // One name whichever check installs.
    EXPECT_EQ(InstallInfoPath(QStringLiteral("/t/")), QStringLiteral("/t/pgm_update.nui"));
    EXPECT_EQ(FormatInstallInfo(QStringLiteral("1.1"), QStringLiteral("2026-12-12"),
                                {QStringLiteral("/t/sub/x"), QStringLiteral("/p/sub/x")}),
              QByteArray("1.1\r\n2026-12-12\r\n/t/sub/x\r\n/p/sub/x\r\n"));

    // Each case's bytes go through ReadInstallInfo. Found means the file was read; an empty file
    // still counts. Number is the first line, and each invalid byte becomes U+FFFD. A lone LF or
    // CR ends a line too. Completed needs a line that is exactly "Completed", so a trailing space
    // fails. Failure is the text after "Failed: ".
    struct Case
    {
        const char* Name;
        QByteArray Bytes;
        bool Found;
        QString Number;
        bool Completed;
        QString Failure;
    } cases[] = {
        {"two lines", "1.1\r\nd\r\n", true, QStringLiteral("1.1"), false, QString()},
        {"completed", "1.1\r\nd\r\n/a\r\n/b\r\nCompleted\r\n", true, QStringLiteral("1.1"), true,
         QString()},
        {"failed", "1.1\r\nd\r\n/a\r\nFailed: cannot replace /b\r\n", true, QStringLiteral("1.1"),
         false, QStringLiteral("cannot replace /b")},
        {"lone line ends", "1.2\nd\rCompleted", true, QStringLiteral("1.2"), true, QString()},
        {"empty", "", true, QString(), false, QString()},
        {"not utf-8", "\xff\xfe\r\n\x80\r\n", true, QStringLiteral("\uFFFD\uFFFD"), false,
         QString()},
        {"almost completed", "1\r\nd\r\nCompleted \r\n", true, QStringLiteral("1"), false,
         QString()},
    };
    for (const auto& c : cases) {
        // Each case rewrites the same file, so no case sees another's bytes.
        const QString path = files.Path(QStringLiteral("info.nui"));
        UpdateFiles::Write(path, c.Bytes);
        const InstallInfoContent content = ReadInstallInfo(path);
        EXPECT_EQ(content.Found, c.Found) << c.Name;
        EXPECT_EQ(content.Number, c.Number) << c.Name;
        EXPECT_EQ(content.Completed, c.Completed) << c.Name;
        EXPECT_EQ(content.Failure, c.Failure) << c.Name;
    }
    // A link, a folder, a missing file and one too large are not read.
    UpdateFiles::Write(files.Path(QStringLiteral("real.nui")), "9\r\nd\r\nCompleted\r\n");
    // The link points at a file that would read as a completed install, so a refusal here comes
    // from the link itself and not from its content.
    ASSERT_EQ(::symlink(QFile::encodeName(files.Path(QStringLiteral("real.nui"))).constData(),
                        QFile::encodeName(files.Path(QStringLiteral("link.nui"))).constData()),
              0);
    EXPECT_FALSE(ReadInstallInfo(files.Path(QStringLiteral("link.nui"))).Found);
    QDir().mkpath(files.Path(QStringLiteral("folder.nui")));
    EXPECT_FALSE(ReadInstallInfo(files.Path(QStringLiteral("folder.nui"))).Found);
    EXPECT_FALSE(ReadInstallInfo(files.Path(QStringLiteral("missing.nui"))).Found);
    // The first two lines would parse as a version and a date. The size alone, over 17 MiB, is
    // what makes the reader refuse it.
    UpdateFiles::Write(files.Path(QStringLiteral("huge.nui")),
                       QByteArray("1\r\nd\r\n") + QByteArray(17 * 1024 * 1024, 'x'));
    EXPECT_FALSE(ReadInstallInfo(files.Path(QStringLiteral("huge.nui"))).Found);
}

TEST_F(InstallTest, ASelfUpgradeFetchesEveryFileWritesTheInstallInformationAndStartsTheUpdater)
{
    // Publish adds ver.ini after these two files, because neither of them is named ver.ini.
    Serve(QStringLiteral("purgomat"), "new program");
    Serve(QStringLiteral("sub/data.bin"), "data", tdApp, QStringLiteral("share"));
    updater.LaunchParams = QStringLiteral("--a b");
    record.ExtractParams = QStringLiteral("x y");
    Publish();

    updater.CheckNow();

    // The question, then the restart confirmation; then the program quits.
    ASSERT_EQ(host.Boxes.size(), 2);
    // The first box is the new-version question and the second the restart confirmation; the
    // scripted host answers both.
    EXPECT_TRUE(host.Boxes[0].Question);
    EXPECT_EQ(
        host.Boxes[1].Text,
        QStringLiteral("The update downloaded successfully. Press OK to complete installation."));
    // One quit means the program closed to hand over to the updater. The wizard was shown once and
    // is no longer shown by then.
    EXPECT_EQ(host.Quits, 1);
    EXPECT_EQ(host.WizardShows, 1);
    EXPECT_FALSE(host.WizardShown);

    // The expected content follows the release's order: purgomat, then sub/data.bin, which its
    // SubDir "share" places under share/, then ver.ini, appended last by Publish. Each file gives
    // its temp path, then its program path.
    const QString info = Temp() + QStringLiteral("pgm_update.nui");
    QFile file(info);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QFile::encodeName(QStringLiteral("2.0.0\r\n2026-12-12 12:00:00\r\n") +
                                                Temp() + QStringLiteral("purgomat\r\n") + program +
                                                QStringLiteral("purgomat\r\n") + Temp() +
                                                QStringLiteral("sub/data.bin\r\n") + program +
                                                QStringLiteral("share/sub/data.bin\r\n") + Temp() +
                                                QStringLiteral("ver.ini\r\n") + program +
                                                QStringLiteral("ver.ini\r\n")));
    // Folders are the updater's to make, under its journal.
    EXPECT_FALSE(QFileInfo::exists(program + QStringLiteral("share")));

    // The updater runs from its copy in the temp folder, with whole arguments.
    EXPECT_EQ(Started(),
              (QStringList{updater.ProgramFile, info, QStringLiteral("0"), QStringLiteral("1"),
                           QStringLiteral("1"), QStringLiteral("+--a b"), QStringLiteral("+x y")}));
    EXPECT_TRUE(QFileInfo(Temp() + RunningUpdaterName).isExecutable());
    // The downloads stay in the temp folder for the updater to copy.
    EXPECT_TRUE(QFile::exists(Temp() + QStringLiteral("purgomat")));
    // The program itself is left to the updater.
    QFile old(updater.ProgramFile);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("old program"));
    // nu.log must hold each step of the handover, from the find to the close.
    const QStringList log = Log();
    for (const char* line :
         {"New version found.", "Download of installation files completed successfully",
          "Installation information file created successfully.", "Launching updater.",
          "Closing application."})
        EXPECT_TRUE(log.contains(QLatin1String(line))) << line;
}

TEST_F(InstallTest, ARestartAnsweredCancelDeletesEveryFetchedFile)
{
    Serve(QStringLiteral("a"), "a");
    Serve(QStringLiteral("d/b"), "b");
    Publish();
    // Yes to the new version, No to the restart.
    host.Answers = {true, false};
    updater.CheckNow();
    EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("a")));
    EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("d/b")));
    EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("pgm_update.nui")));
    // The folder d existed only for d/b; once emptied it is removed as well.
    EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("d"))) << "emptied folders go too";
    EXPECT_EQ(host.Quits, 0);
    EXPECT_TRUE(Log().contains(
        QStringLiteral("Restart of application cancelled by user. Update cancelled.")));
}

// Boxes counts the new-version question. Two boxes are the question and the file error. One box
// means the error was logged only, since mNoFile is off. No box means the release was refused
// while its information was read, before any question.
TEST_F(InstallTest, FilesThatAreMissingNotAsReleasedOrAimedOutsideStopTheUpdate)
{
    struct Case
    {
        const char* Name;
        bool NoFileMessages;
        std::function<void()> Prepare;
        QString LogLine;
        int Boxes; // question included
    } cases[] = {
        {"missing, with the message", true,
         [&] {
             Serve(QStringLiteral("a"), "a");
             // "gone" is listed in the release but never written to the server folder.
             record.ServerFiles.append({QStringLiteral("gone"), 1, tdApp, QString()});
         },
         QStringLiteral("Update cancelled. File not found: ") + server +
             QStringLiteral("files/gone"),
         2},
        {"missing, without the message", false,
         [&] {
             // The missing file comes first in the list here, ahead of the one that exists.
             record.ServerFiles.append({QStringLiteral("gone"), 1, tdApp, QString()});
             Serve(QStringLiteral("a"), "a");
         },
         QStringLiteral("Error downloading installation files."), 1},
        {"another release's file", true,
         [&] {
             Serve(QStringLiteral("a"), "a");
             // The signed release lists the bytes "b" for a, while the server still holds "a".
             files.Released[QStringLiteral("a")] = "b";
         },
         QStringLiteral("Update file not accepted: a. It does not match the signed release: "
                        "its SHA-256 is not the one the release lists."),
         2},
        {"another file's bytes under its name", true,
         [&] {
             Serve(QStringLiteral("a"), "aaaa");
             Serve(QStringLiteral("b"), "bbbb");
             // Both files are four bytes long, so only the SHA-256 tells the swapped content
             // apart.
             UpdateFiles::Write(record.FilePath + QStringLiteral("a"), "bbbb");
         },
         QStringLiteral("Update file not accepted: a. It does not match the signed release: "
                        "its SHA-256 is not the one the release lists."),
         2},
        {"shorter than listed", true,
         [&] {
             Serve(QStringLiteral("a"), "abc");
             // The release lists three bytes and the server holds two, so the size check fails
             // before any hash is compared.
             UpdateFiles::Write(record.FilePath + QStringLiteral("a"), "ab");
         },
         QStringLiteral("Update file not accepted: a. It does not match the signed release: it "
                        "has 2 bytes, the release lists 3."),
         2},
        {"longer than listed", true,
         [&] {
             Serve(QStringLiteral("a"), "abc");
             UpdateFiles::Write(record.FilePath + QStringLiteral("a"), "abcd");
         },
         QStringLiteral("Update file not accepted: a. It does not match the signed release: it "
                        "has 4 bytes, the release lists 3."),
         2},
        {"aimed outside", true,
         [&] {
             Serve(QStringLiteral("a"), "a");
             // This target leaves the program folder. The last check in the loop makes sure
             // nothing was written there.
             record.ServerFiles.append({QStringLiteral("../../evil"), 1, tdApp, QString()});
         },
         // Refused with the information, before anyone is asked.
         QStringLiteral("Update file not accepted: update_01.inf. Its release cannot be "
                        "installed: ../../evil"),
         0},
        {"a system folder", true, [&] { Serve(QStringLiteral("a"), "a", tdSystem); },
         QStringLiteral("Update file not accepted: update_01.inf. Its release cannot be "
                        "installed: a"),
         0},
        {"ver.ini of another version", true,
         [&] {
             Serve(QStringLiteral("a"), "a");
             // A listed ver.ini keeps Publish from adding its own, so this one, naming 1.9.0, is
             // what gets fetched.
             Serve(QStringLiteral("ver.ini"), "Version=1.9.0\r\n");
         },
         QStringLiteral("Update file not accepted: ver.ini. It does not match the signed release: "
                        "it does not name the offered version 2.0.0."),
         2},
    };
    // As the check at start: only the file messages asked for are shown.
    updater.ShowMessages.Exclude(mNoUpdateAvailable);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Every case starts from an empty list, an empty server folder and a fresh nu.log, so
        // files of an earlier case are not served again.
        record.ServerFiles.clear();
        host.Boxes.clear();
        QFile::remove(program + QStringLiteral("nu.log"));
        QDir(record.FilePath).removeRecursively();
        c.Prepare();
        Publish();
        // Decides for this case whether a file error gets its own box.
        if (c.NoFileMessages)
            updater.ShowMessages.Include(mNoFile);
        else
            updater.ShowMessages.Exclude(mNoFile);
        updater.CheckNow();
        const QStringList log = Log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
            return line.startsWith(c.LogLine);
        })) << log.join(u'|').toStdString();
        EXPECT_EQ(host.Boxes.size(), c.Boxes);
        EXPECT_EQ(host.Quits, 0);
        // A refused update leaves no download and no install information in the temp folder.
        EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("a")));
        EXPECT_FALSE(QFile::exists(Temp() + QStringLiteral("pgm_update.nui")));
        EXPECT_FALSE(QFile::exists(files.Path(QStringLiteral("evil"))));
    }
}

TEST_F(InstallTest, ARedirectOpensTheSignedPageOnly)
{
    // With umRedirectToURL, FilePath holds the page to open, and Publish adds no ver.ini.
    record.Protocol = QStringLiteral("http://");
    record.UpgradeMethod = umRedirectToURL;
    // The probe always answers true, so the check is not stopped before it reads the information.
    SetConnectivityProbe([] { return true; });
    struct Case
    {
        QString Page;
        bool Opened;
    } cases[] = {{QStringLiteral("https://purgomat.example/neu"), true},
                 {QStringLiteral("file:///bin/sh"), false},
                 {QStringLiteral("javascript:alert(1)"), false}};
    // Only the https page reaches host.Opened; the file: and javascript: addresses are refused,
    // and no case closes the program.
    for (const auto& c : cases) {
        host.Opened.clear();
        record.FilePath = c.Page;
        Publish();
        updater.CheckNow();
        EXPECT_EQ(host.Opened, c.Opened ? QStringList{c.Page} : QStringList{})
            << c.Page.toStdString();
        EXPECT_TRUE(Log().contains(c.Opened ? QStringLiteral("Redirection to URL successful.")
                                            : QStringLiteral("Redirection to URL failed.")));
        EXPECT_EQ(host.Quits, 0);
    }
}

// Cancel during a download from a web server: Yes stops the update and
// deletes what was fetched, No lets it go on to the install.
TEST_F(InstallTest, CancelDuringADownloadAskedYesStopsAndNoGoesOn)
{
    pgm::test::LocalServer web;
    ASSERT_TRUE(web.Start(QStringLiteral("http_server.py"), {QStringLiteral("--root"), server}))
        << web.Error().toStdString();
    SetConnectivityProbe([] { return true; });
    record.Protocol = QStringLiteral("http://");
    record.Port = web.Port();
    // 300 KiB, large enough that OnProcessEvents can catch the transfer of "big" while it is still
    // active.
    const QByteArray big(300 * 1024, 'x');
    UpdateFiles::Write(server + QStringLiteral("files/big"), big);
    files.Released[QStringLiteral("big")] = big;
    const QByteArray version("Version=2.0.0\r\n");
    UpdateFiles::Write(server + QStringLiteral("files/ver.ini"), version);
    files.Released[QStringLiteral("ver.ini")] = version;
    // ver.ini is listed here by the test: Publish would otherwise add it and then stop at its
    // assertion, because FilePath becomes a web address.
    record.ServerFiles = {{QStringLiteral("big"), big.size(), tdApp, QString()},
                          {QStringLiteral("ver.ini"), version.size(), tdApp, QString()}};
    // The server serves its root folder below /files/.
    record.FilePath = QStringLiteral("127.0.0.1/files/files/");
    Publish();

    struct Case
    {
        bool CancelAnswer;
        bool Installs;
    } cases[] = {{true, false}, {false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CancelAnswer ? "Yes" : "No");
        host.Boxes.clear();
        host.Quits = 0;
        QFile::remove(program + QStringLiteral("nu.log"));
        bool asked = false;
        // Requests the cancel once, during the download of "big"; `asked` keeps later event rounds
        // from asking again.
        host.OnProcessEvents = [&] {
            if (!asked && Transfer().TransferActive &&
                Transfer().FileName == QStringLiteral("big")) {
                asked = true;
                Transfer().TransferCancelRequested = true;
            }
        };
        // The new version, then the cancel question, then the restart.
        host.Answers = {true, c.CancelAnswer, true};
        updater.CheckNow();
        ASSERT_TRUE(asked);
        ASSERT_GE(host.Boxes.size(), 2);
        EXPECT_EQ(host.Boxes[1].Text,
                  QStringLiteral("The update is not complete. Are you sure you want to cancel?"));
        // Only the case that goes on reaches the install and quits; the case that stops must also
        // leave "big" out of the temp folder.
        EXPECT_EQ(host.Quits, c.Installs ? 1 : 0);
        EXPECT_EQ(QFile::exists(Temp() + QStringLiteral("big")), c.Installs);
        EXPECT_EQ(Log().contains(QStringLiteral("Update cancelled by user.")), !c.Installs)
            << Log().join(u'|').toStdString();
        // A cancel by the user must not be logged as a download error in either case.
        EXPECT_FALSE(Log().contains(QStringLiteral("INet download terminated due to error.")))
            << Log().join(u'|').toStdString();
    }
}

// What the next start takes over from the install information.
class NextStartTest : public InstallTest
{
protected:
    NextStartTest()
    {
        // Keeps the version record in the test's own folder, so the cases can clear and read it
        // back.
        QSettings::setPath(QSettings::IniFormat, QSettings::SystemScope,
                           files.Path(QStringLiteral("system")));
        // The temp folder where a finished install leaves its information for the next start.
        temp = GetTempFolder();
        updater.SetVersionDate(QStringLiteral("2008-08-25 13:59:04"));
    }

    void Leave(const QByteArray& bytes)
    {
        UpdateFiles::Write(temp + QStringLiteral("pgm_update.nui"), bytes);
    }

    QString temp;
};

// An unfinished install is taken over only when mPromptCancel is off, and a file without a date
// never is. A completed one always is. CheckedVersion is stored exactly when the version is taken
// over.
TEST_F(NextStartTest, TakesOverTheInstalledVersionAndRecordsIt)
{
    struct Case
    {
        const char* Name;
        QByteArray Info;
        bool PromptCancel;
        QString Number;
    } cases[] = {
        {"not completed, prompt", "2.0\r\n2026-12-12\r\n", true, QStringLiteral("1.00.00")},
        {"not completed, no prompt", "2.0\r\n2026-12-12\r\n", false, QStringLiteral("2.0")},
        {"no date", "2.0\r\n", true, QStringLiteral("1.00.00")},
        {"completed", "2.0\r\n2026-12-12\r\n/a\r\n/b\r\nCompleted\r\n", true,
         QStringLiteral("2.0")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString key = VersionRecordKey(QStringLiteral("Purgomat"));
        // Clears the record, so each case starts without one stored.
        StoreVersionRecord(key, {});
        updater.VersionNumber = QStringLiteral("1.00.00");
        updater.SetVersionDate(QStringLiteral("2008-08-25 13:59:04"));
        if (c.PromptCancel)
            updater.ShowMessages.Include(mPromptCancel);
        else
            updater.ShowMessages.Exclude(mPromptCancel);
        Leave(c.Info);
        // The fixture stopped the timer, so each case sets the interval and calls the handler
        // directly.
        updater.CheckTimer().setInterval(250);
        updater.OnCheckTimer();
        EXPECT_EQ(updater.VersionNumber, c.Number);
        // The information file is removed in every case, taken over or not.
        EXPECT_FALSE(QFile::exists(temp + QStringLiteral("pgm_update.nui")));
        const VersionRecord stored =
            LoadVersionRecord(VersionRecordKey(QStringLiteral("Purgomat")), {});
        EXPECT_EQ(stored.CheckedVersion, c.Number == QStringLiteral("2.0") ? c.Number : QString());
    }

    // A later start with the old built-in version reads the record the
    // completed install left.
    TNetUpdater later(host, files.PublicKey(), program);
    later.CheckTimer().stop();
    later.VersionNumber = QStringLiteral("1.00.00");
    later.SetVersionDate(QStringLiteral("2008-08-25 13:59:04"));
    // The last case stored 2.0 with its date, and a new updater with the old built-in values reads
    // that record.
    later.ReadVersionRecord();
    EXPECT_EQ(later.VersionNumber, QStringLiteral("2.0"));
    EXPECT_EQ(later.VersionDate(), QStringLiteral("2026-12-12"));
}

TEST_F(NextStartTest, AFailedInstallIsToldOnceAndNotTakenOver)
{
    UpdateFiles::Write(
        temp + QStringLiteral("pgm_update.nui"),
        "2.0\r\n2026-12-12\r\n/a\r\n/b\r\nFailed: cannot replace /b: Permission denied\r\n");
    updater.CheckTimer().setInterval(250);
    updater.OnCheckTimer();
    // The window's words in the box, the updater's in nu.log.
    ASSERT_EQ(host.Boxes.size(), 1);
    // The box carries only the version as its argument; the updater's own text goes to nu.log.
    EXPECT_EQ(host.Boxes[0].Problem, UpdateProblem::InstallFailed);
    EXPECT_EQ(host.Boxes[0].Args, QVariantList{QStringLiteral("2.0")});
    EXPECT_EQ(host.Boxes[0].Icon, TMsgIcon::Error);
    EXPECT_TRUE(Log().contains(QStringLiteral(
        "The update to 2.0 was not installed: cannot replace /b: Permission denied")));
    // A failed install is not taken over.
    EXPECT_EQ(updater.VersionNumber, QStringLiteral("1.00.00"));
    updater.CheckTimer().setInterval(250);
    // A second tick must add no box.
    updater.OnCheckTimer();
    EXPECT_EQ(host.Boxes.size(), 1) << "shown once";
}

TEST_F(NextStartTest, AFinishedInstallOfACheckOnRequestLeavesNothingBehind)
{
    // What the updater and a cut-off check leave: emptied folders of names
    // like sub/x, and the information files.
    QDir().mkpath(temp + QStringLiteral("sub/deeper"));
    UpdateFiles::Write(temp + QStringLiteral("kept/file"), "x");
    UpdateFiles::Write(temp + QStringLiteral("update_01.inf"), "x");
    UpdateFiles::Write(temp + QStringLiteral("pgm_update.inf.sig"), "x");
    UpdateFiles::Write(temp + QStringLiteral("pgm_update.nui"), "2.0\r\nd\r\nCompleted\r\n");
    UpdateFiles::Write(temp + QStringLiteral("other.nui"), "2.0\r\nd\r\n/a\r\n/b\r\n");
    updater.CheckTimer().setInterval(250);
    updater.OnCheckTimer();
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("pgm_update.nui")));
    // One whose updater has not finished is left to it.
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("other.nui")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("sub")));
    EXPECT_TRUE(QFile::exists(temp + QStringLiteral("kept/file")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("update_01.inf")));
    EXPECT_FALSE(QFile::exists(temp + QStringLiteral("pgm_update.inf.sig")));
    EXPECT_TRUE(host.Boxes.isEmpty());
    // Both checks keep one record: the check at start takes the version over.
    EXPECT_EQ(updater.VersionNumber, QStringLiteral("2.0"));
}

} // namespace
} // namespace pgm::update
