/*
 * Tests how one running copy of the program is kept per data folder, and how the main window docks
 * into the tray. InstanceLock gives one holder at a time per lock path. UserRuntimeFolder picks a
 * private runtime folder from XDG_RUNTIME_DIR, or else a folder under TMPDIR. InstanceSocketName
 * derives a short socket path from the data folder. SingleInstance combines these: the first start
 * listens on the socket, and later starts ask it to show its window. ScopedEnv puts environment
 * variables back after each test. A later start runs in its own QThread while this thread's event
 * loop lets the running copy answer. DesktopFormTest builds TMainForm with fake dialogs and a tray
 * check that reads a flag the test can flip.
 */
#include "platform/InstanceLock.h"
#include "shell/MainForm.h"
#include "shell/SingleInstance.h"
#include "tests/shell/FakeDialogs.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;

// Lets the event loop run until `done` holds or `ms` have passed.
bool SpinUntil(const std::function<bool()>& done, int ms)
{
    // The deadline is counted from construction. Each pass handles events for at most 20 ms, so
    // done is checked often. done is asked once more at the end, so the result reflects the final
    // state even when time ran out.
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Creates the parent folders first, then writes the file, replacing any earlier contents. A failed
// ASSERT here returns only from this helper, not from the calling test.
void Put(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv
{
public:
    // Whether the variable was set, and its old value, are read before it is overwritten.
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Telling "was unset" apart from "was set" means a variable that did not exist is removed
        // again rather than left behind as empty.
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name_;
    bool had_;
    QByteArray old_;
};

// ---- The lock ----------------------------------------------------------

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainWhenReleased)
{
    QTemporaryDir dir;
    const QString path = platform::InstanceLockPath(dir.path());
    platform::InstanceLock first(path);
    platform::InstanceLock second(path);
    // The second lock on the same path gets Busy, not Failed, and does not count as held.
    ASSERT_EQ(first.TryLock(), platform::InstanceLock::Outcome::Acquired);
    EXPECT_EQ(second.TryLock(), platform::InstanceLock::Outcome::Busy);
    EXPECT_FALSE(second.Held());
    // Once released, the same path can be taken by the other object.
    first.Unlock();
    EXPECT_EQ(second.TryLock(), platform::InstanceLock::Outcome::Acquired);
    // Another data folder has a lock of its own.
    QTemporaryDir other;
    platform::InstanceLock third(platform::InstanceLockPath(other.path()));
    EXPECT_EQ(third.TryLock(), platform::InstanceLock::Outcome::Acquired);
}

// A symbolic link at the lock path and a lock in a folder that does not exist both give Failed
// rather than Busy. The error text names the path, and Lock() on the missing folder also reports
// failure.
TEST(InstanceLock, RefusesALinkInPlaceOfTheLockFileAndAMissingFolder)
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("elsewhere"));
    Put(target, "keep");
    const QString path = platform::InstanceLockPath(dir.path());
    ASSERT_TRUE(QFile::link(target, path));
    platform::InstanceLock linked(path);
    EXPECT_EQ(linked.TryLock(), platform::InstanceLock::Outcome::Failed);
    EXPECT_TRUE(linked.Error().contains(path)) << linked.Error().toStdString();

    platform::InstanceLock missing(
        platform::InstanceLockPath(dir.filePath(QStringLiteral("no/such"))));
    EXPECT_EQ(missing.TryLock(), platform::InstanceLock::Outcome::Failed);
    EXPECT_FALSE(missing.Lock().ok);
}

// ---- The runtime folder ------------------------------------------------

TEST(UserRuntimeFolder, TakesOnlyAPrivateFolderOfTheUsersOwn)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good"));
    const QString open = dir.filePath(QStringLiteral("open"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QDir().mkpath(good);
    QDir().mkpath(open);
    // The modes decide the outcome: "good" is 0700, and "open" is 0755, readable by others.
    ASSERT_EQ(chmod(QFile::encodeName(good).constData(), 0700), 0);
    ASSERT_EQ(chmod(QFile::encodeName(open).constData(), 0755), 0);
    ASSERT_TRUE(QFile::link(good, link));
    const QString tempBase = dir.filePath(QStringLiteral("tmp"));
    QDir().mkpath(tempBase);
    // TMPDIR is redirected so the fallback lands inside the temporary folder. Its name is a fixed
    // prefix followed by the effective user id.
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tempBase));
    const QString fallback = tempBase + QStringLiteral("/purgomat-") + QString::number(geteuid());

    struct Case
    {
        const char* what;
        QByteArray xdg;
        QString expected;
    } const cases[] = {
        {"private runtime folder", QFile::encodeName(good), good},
        {"open to others", QFile::encodeName(open), fallback},
        {"a link", QFile::encodeName(link), fallback},
        {"relative", QByteArrayLiteral("good"), fallback},
        {"unset", QByteArray(), fallback},
    };
    // Each case sets XDG_RUNTIME_DIR in its own scope, restored at the end of the iteration. Only
    // the absolute, private, non-link folder is taken; an open folder, a link, a relative path or
    // an unset variable all lead to the fallback.
    for (const Case& c : cases) {
        ScopedEnv xdg("XDG_RUNTIME_DIR", c.xdg);
        const platform::RuntimeFolderResult result = platform::UserRuntimeFolder();
        EXPECT_EQ(result.path, c.expected) << c.what << ": " << result.error.toStdString();
    }
    // By now UserRuntimeFolder has created the fallback with mode exactly 0700. lstat does not
    // follow links, so a link in its place would not pass this check.
    struct stat info = {};
    ASSERT_EQ(lstat(QFile::encodeName(fallback).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A fallback name that someone else planted (here a link, or a folder
    // open to others) is never used.
    ScopedEnv xdg("XDG_RUNTIME_DIR", QByteArray());
    // The fallback is replaced by a link to the open folder; the result must be an empty path, not
    // the link's target.
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    ASSERT_TRUE(QFile::link(open, fallback));
    EXPECT_TRUE(platform::UserRuntimeFolder().path.isEmpty());
    ASSERT_TRUE(QFile::remove(fallback));
    // A real folder at the fallback name, but with mode 0777, is refused as well, and this time an
    // error text is given.
    QDir().mkpath(fallback);
    ASSERT_EQ(chmod(QFile::encodeName(fallback).constData(), 0777), 0);
    const platform::RuntimeFolderResult planted = platform::UserRuntimeFolder();
    EXPECT_TRUE(planted.path.isEmpty());
    EXPECT_FALSE(planted.error.isEmpty());
}

TEST(InstanceSocketName, DependsOnTheDataFolderOnly)
{
    // A trailing slash does not change the name, a different data folder does, and the name lies
    // under the runtime folder with a fixed prefix. A 400-character folder still gives fewer than
    // 40 characters, so the path is not copied into the name; Unix socket paths have a small
    // length limit.
    const QString run = QStringLiteral("/run/user/1");
    const QString a = platform::InstanceSocketName(run, QStringLiteral("/h/a/data/"));
    EXPECT_EQ(a, platform::InstanceSocketName(run, QStringLiteral("/h/a/data")));
    EXPECT_NE(a, platform::InstanceSocketName(run, QStringLiteral("/h/b/data/")));
    EXPECT_TRUE(a.startsWith(run + QStringLiteral("/purgomat-")));
    // Short enough for a socket address whatever the data folder's length.
    EXPECT_LT(platform::InstanceSocketName(QStringLiteral("/r"), QString(400, u'x')).size(), 40);
}

// ---- One program per data folder --------------------------------------

class SingleInstanceTest : public testing::Test
{
protected:
    // runtime_ and data_ are declared before xdg_, so they exist when xdg_ is built from
    // runtime_.path(). The chmod to 0700 makes UserRuntimeFolder accept the folder as private.
    SingleInstanceTest() : xdg_("XDG_RUNTIME_DIR", QFile::encodeName(runtime_.path()))
    {
        chmod(QFile::encodeName(runtime_.path()).constData(), 0700);
    }
    QString DataFolder() const { return data_.path() + QStringLiteral("/Valdrion/Purgomat/"); }

    // A later start, made in a thread of its own as another process would
    // be, while this thread's event loop serves the running copy.
    shell::SingleInstance::Outcome StartAnother(const QString& dataFolder, int waitMs)
    {
        // Unguarded is only the starting value; the thread overwrites it. It is captured by
        // reference and read only after wait(), so the thread has finished writing it.
        shell::SingleInstance::Outcome outcome = shell::SingleInstance::Outcome::Unguarded;
        // The SingleInstance is built inside the new thread, so its objects belong to that thread
        // and not to the one serving the first copy.
        std::unique_ptr<QThread> thread(QThread::create([&] {
            shell::SingleInstance later(dataFolder);
            outcome = later.Start(waitMs);
        }));
        thread->start();
        // While this thread spins, its event loop lets the first copy's server answer the later
        // start. The wait() after it blocks until the thread really ends, even if the spin timed
        // out.
        SpinUntil([&] { return thread->isFinished(); }, waitMs + 5000);
        thread->wait();
        return outcome;
    }

    QTemporaryDir runtime_;
    QTemporaryDir data_;
    ScopedEnv xdg_;
};

TEST_F(SingleInstanceTest, ALaterStartAsksTheRunningCopyToShowItsWindowAndGivesWay)
{
    shell::SingleInstance first(DataFolder());
    int requests = 0;
    QObject::connect(&first, &shell::SingleInstance::ShowRequested, [&] { ++requests; });
    // On failure the error text is printed.
    ASSERT_EQ(first.Start(), shell::SingleInstance::Outcome::First) << first.Error().toStdString();
    EXPECT_TRUE(QFile::exists(first.SocketName()));

    // ShowRequested is delivered in this thread while StartAnother spins, so the count has already
    // gone up when it returns.
    EXPECT_EQ(StartAnother(DataFolder(), 5000), shell::SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(requests, 1);
    EXPECT_EQ(StartAnother(DataFolder(), 5000), shell::SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(requests, 2);

    // Another data folder is another program.
    EXPECT_EQ(StartAnother(data_.path() + QStringLiteral("/other/"), 5000),
              shell::SingleInstance::Outcome::First);
    // The start with another data folder became First on its own, and the first copy got no
    // request.
    EXPECT_EQ(requests, 2);
}

TEST_F(SingleInstanceTest, ALeftOverSocketOfACrashedCopyDoesNotBlockTheNextStart)
{
    QString name;
    {
        // Leaving this scope destroys the object, which releases the lock.
        shell::SingleInstance crashed(DataFolder());
        ASSERT_EQ(crashed.Start(), shell::SingleInstance::Outcome::First);
        name = crashed.SocketName();
    }
    // What a killed copy leaves: the socket file, no lock, nobody listening.
    Put(name, "");
    // The empty file written at the socket name must not make Start fail. The new copy becomes
    // First and then serves a later start normally.
    shell::SingleInstance next(DataFolder());
    ASSERT_EQ(next.Start(), shell::SingleInstance::Outcome::First);
    int requests = 0;
    QObject::connect(&next, &shell::SingleInstance::ShowRequested, [&] { ++requests; });
    EXPECT_EQ(StartAnother(DataFolder(), 5000), shell::SingleInstance::Outcome::HandedOver);
    EXPECT_EQ(requests, 1);
}

TEST_F(SingleInstanceTest, AHolderThatDoesNotAnswerIsReportedNotTakenOver)
{
    // The lock is held but nobody listens (a run of the cleaner without a
    // window, or a copy that hangs): the later start ends, with a reason.
    platform::InstanceLock holder(platform::InstanceLockPath(DataFolder()));
    // The folder is created before TryLock, because a lock in a missing folder fails, as the
    // InstanceLock test shows.
    QDir().mkpath(DataFolder());
    ASSERT_EQ(holder.TryLock(), platform::InstanceLock::Outcome::Acquired);
    shell::SingleInstance later(DataFolder());
    // With the lock held and no server, a start that waits 300 ms gives Refused and an error,
    // rather than First.
    EXPECT_EQ(later.Start(300), shell::SingleInstance::Outcome::Refused);
    EXPECT_FALSE(later.Error().isEmpty());
}

// ---- The tray ----------------------------------------------------------

class DesktopFormTest : public testing::Test
{
protected:
    DesktopFormTest()
    {
        // The form gets its own data folder and program folder inside the temporary folder.
        paths.dataFolder = dir.path() + QStringLiteral("/data/Valdrion/Purgomat/");
        paths.programFolder = dir.path() + QStringLiteral("/prog/");
        paths.programFile = paths.programFolder + QStringLiteral("purgomat");
        // Reads the tray flag on every call, so a test can make the tray appear after the form
        // exists.
        paths.trayAvailable = [this] {
            return tray;
        };
        // Opening links does nothing in these tests.
        paths.openUrl = [](const QUrl&) {
        };
        // ver.ini and an empty FirstStart.ini are put in place before any form is built.
        Put(paths.programFolder + QStringLiteral("ver.ini"), "Version=1.0.3\r\n");
        Put(paths.dataFolder + QStringLiteral("FirstStart.ini"), "");
    }
    shell::TMainForm& StartMinimized()
    {
        // Writes the setting that asks for a minimised start, then builds a new form, replacing
        // any earlier one.
        Put(paths.dataFolder + QStringLiteral("pgm-settings.ini"),
            "[Settings]\r\nStartMinimized=1\r\n");
        form = std::make_unique<shell::TMainForm>(dialogs, paths);
        return *form;
    }

    QTemporaryDir dir;
    shell::MainFormPaths paths;
    bool tray = true;
    test::FakeDialogs dialogs;
    // form is declared last, so it is destroyed first, before the dialogs, paths and folder it
    // uses.
    std::unique_ptr<shell::TMainForm> form;
};

TEST_F(DesktopFormTest, RestoringAfterAMinimisedStartShowsTheWindowNormalAndRotates)
{
    // With a tray, a minimised start lands in the tray, and Timer2 does not run.
    shell::TMainForm& f = StartMinimized();
    ASSERT_TRUE(f.InTray());
    EXPECT_FALSE(f.Timer2.isActive());
    // Clicking the tray icon shows the window, not minimised, and starts Timer2.
    f.TrayIcon1Click();
    EXPECT_FALSE(f.InTray());
    EXPECT_TRUE(f.isVisible());
    EXPECT_FALSE(f.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(f.Timer2.isActive());
    // Nothing sends it back to the tray a moment later.
    SpinUntil([] { return false; }, 400);
    EXPECT_FALSE(f.InTray());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(DesktopFormTest, DocksWhenTheTrayComesUpAfterAMinimisedStart)
{
    // With no tray at start, the window stays minimised outside the tray and Timer2 stays off.
    tray = false;
    shell::TMainForm& f = StartMinimized();
    EXPECT_FALSE(f.InTray());
    EXPECT_TRUE(f.windowState() & Qt::WindowMinimized);
    EXPECT_FALSE(f.Timer2.isActive());
    f.showMinimized();
    SpinUntil([] { return false; }, 500);
    EXPECT_FALSE(f.InTray());
    // The tray comes up later; the program keeps looking for it.
    tray = true;
    // After the flag flips, the form docks within 3 s. It then hides its window and leaves Timer2
    // off.
    EXPECT_TRUE(SpinUntil([&] { return f.InTray(); }, 3000));
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.Timer2.isActive());
}

TEST_F(DesktopFormTest, DoesNotDockAWindowTheUserOpenedBeforeTheTrayCameUp)
{
    // Restoring the window before the tray appears starts Timer2. When the tray then appears, 1.5
    // s of events must not dock the window that is shown.
    tray = false;
    shell::TMainForm& f = StartMinimized();
    f.showMinimized();
    // Restored from the taskbar: shown, and the pictures rotate again.
    f.setWindowState(f.windowState() & ~Qt::WindowMinimized);
    EXPECT_TRUE(f.Timer2.isActive());
    tray = true;
    SpinUntil([] { return false; }, 1500);
    EXPECT_FALSE(f.InTray());
    EXPECT_TRUE(f.isVisible());
}

TEST_F(DesktopFormTest, WithoutATrayMinimisingStopsTheRotationAndRestoringRestartsIt)
{
    // A settings file without the minimised start setting gives an ordinary start.
    tray = false;
    Put(paths.dataFolder + QStringLiteral("pgm-settings.ini"), "[Settings]\r\n");
    form = std::make_unique<shell::TMainForm>(dialogs, paths);
    shell::TMainForm& f = *form;
    f.show();
    ASSERT_TRUE(f.Timer2.isActive());
    f.setWindowState(f.windowState() | Qt::WindowMinimized);
    // The stop follows the change of window state through the event loop, so it is waited for.
    // Restoring starts Timer2 again with no wait.
    EXPECT_TRUE(SpinUntil([&] { return !f.Timer2.isActive(); }, 2000));
    EXPECT_FALSE(f.InTray());
    f.setWindowState(f.windowState() & ~Qt::WindowMinimized);
    EXPECT_TRUE(f.Timer2.isActive());
}

} // namespace
