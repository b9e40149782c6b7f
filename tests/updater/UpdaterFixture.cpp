/*
 * Builds a throwaway tree of program, temp and outside folders for updater tests, and provides
 * helpers to run the updater and inspect what it left behind. UpdaterFolders creates the tree,
 * writes the install information file and compares trees through Snapshot. StartUpdater, WaitFor
 * and RunUpdaterProgram run the real updater binary as a separate process. DiesOfSigkill and
 * InstallKilledAt instead run RunUpdater in a forked child that kills itself at a chosen install
 * step. InterruptedInstall and ExpectOldTreeWithoutSources build on that to leave a half-done
 * install for recovery tests.
 */
#include "tests/updater/UpdaterFixture.h"

#include "updater/InstallInfo.h"
#include "updater/Updater.h"

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pgm::updater::test {

namespace fs = std::filesystem;

UpdaterFolders::UpdaterFolders()
{
    // An invalid QTemporaryDir is only reported, so the folders below may then be created in the
    // wrong place.
    EXPECT_TRUE(dir_.isValid());
    // encodeName gives the bytes the file system uses, so the std::filesystem and POSIX calls see
    // the same path as Qt.
    root_ = QFile::encodeName(dir_.path()).toStdString();
    for (const char* folder : {"/prog", "/tmp", "/outside"})
        fs::create_directory(root_ + folder);
    // Fixed modes let Snapshot and Mode detect whether the updater kept or changed the permission
    // bits; secret is a file that no install may touch.
    Write(Program(), "old program", 0755);
    Write(P("data.bin"), "old data", 0640);
    Write(O("secret"), "outside", 0600);
}

void UpdaterFolders::WriteInfo(const std::vector<std::string>& lines) const
{
    // Two header lines come before the path lines; this is why Mark counts written + 2.
    std::string text = "1.2.0\r\n2024-05-01\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    Write(Info(), text);
}

std::vector<std::string> UpdaterFolders::InfoLines() const
{
    // The information file is read back after the updater may have appended its result line to it.
    return SplitLines(Read(Info()));
}

std::string UpdaterFolders::Mark(std::size_t written) const
{
    const std::vector<std::string> lines = InfoLines();
    EXPECT_LE(lines.size(), written + 3) << "more than one line was appended";
    // Worked example: written = 2 gives 4 lines from WriteInfo; one appended line makes 5, and 5 >
    // 4 returns it. With no appended line, 4 lines give "". A sixth line fails the EXPECT_LE
    // above.
    return lines.size() > written + 2 ? lines.back() : std::string();
}

std::vector<std::string> UpdaterFolders::Arguments(const char* mode, const char* launch,
                                                   const char* close,
                                                   const std::string& launchArgument,
                                                   const std::string& setupArgument) const
{
    // The order is program, information file, mode, launch flag, close flag, launch argument,
    // setup argument.
    return {Program(), Info(), mode, launch, close, launchArgument, setupArgument};
}

std::string UpdaterFolders::Snapshot(bool withTemp) const
{
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root_);
         it != fs::recursive_directory_iterator(); ++it) {
        const fs::directory_entry& entry = *it;
        // The continue drops the temp folder entry itself, and disable_recursion_pending keeps the
        // iterator out of its contents.
        if (!withTemp && entry.path() == TempFolder()) {
            it.disable_recursion_pending();
            continue;
        }
        // The information file is left out because the updater appends its result line there on
        // every run.
        if (entry.path() == Info())
            continue;
        // symlink_status describes the link itself rather than its target, so a planted link shows
        // up as a link.
        const fs::file_status status = entry.symlink_status();
        std::ostringstream text;
        // Each entry gets its type as a number, then its permission bits in octal, then its
        // content or link target.
        text << static_cast<int>(status.type()) << ' ' << std::oct
             << static_cast<unsigned>(status.permissions()) << ' ';
        if (fs::is_symlink(status))
            text << "-> " << fs::read_symlink(entry.path()).string();
        else if (fs::is_regular_file(status))
            text << Read(entry.path().string());
        // Keys are paths relative to the root and the map sorts them, so two snapshots of equal
        // trees give equal text.
        entries[entry.path().string().substr(root_.size())] = text.str();
    }
    std::string all;
    for (const auto& [path, description] : entries)
        all += path + ": " + description + '\n';
    return all;
}

std::vector<std::string> UpdaterFolders::ProgramEntries() const
{
    std::vector<std::string> paths;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(ProgramFolder()))
        paths.push_back(entry.path().string());
    // Sorting makes the result independent of the order the directory iterator visits entries in.
    std::sort(paths.begin(), paths.end());
    return paths;
}

void UpdaterFolders::Write(const std::string& path, const std::string& content, mode_t mode)
{
    fs::create_directories(fs::path(path).parent_path());
    {
        // The inner scope closes the stream before chmod, so the file is complete when its mode is
        // set.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << content;
        EXPECT_TRUE(out.good()) << "cannot write " << path;
    }
    ::chmod(path.c_str(), mode);
}

std::string UpdaterFolders::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    // A missing file yields an empty string, because the unopened buffer supplies no characters.
    content << in.rdbuf();
    return content.str();
}

void UpdaterFolders::Link(const std::string& path, const std::string& target)
{
    fs::create_directories(fs::path(path).parent_path());
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0) << path;
}

bool UpdaterFolders::Exists(const std::string& path)
{
    struct stat st
    {};
    // lstat does not follow a link, so a dangling link still counts as existing.
    return ::lstat(path.c_str(), &st) == 0;
}

mode_t UpdaterFolders::Mode(const std::string& path)
{
    struct stat st
    {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    // The mask keeps the permission bits plus the setuid, setgid and sticky bits, and drops the
    // file type.
    return st.st_mode & 07777;
}

mode_t UpdaterFolders::Umask()
{
    // umask can only be read by setting it; the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void StartUpdater(QProcess& process, const std::vector<std::string>& arguments)
{
    QStringList list;
    for (const std::string& argument : arguments)
        list.append(QString::fromStdString(argument));
    // The updater binary is the path compiled in as PURGOMAT_UPDATER_PROGRAM.
    process.setProgram(QStringLiteral(PURGOMAT_UPDATER_PROGRAM));
    process.setArguments(list);
    process.start();
    EXPECT_TRUE(process.waitForStarted()) << process.errorString().toStdString();
}

Finished WaitFor(QProcess& process)
{
    Finished result;
    // Not a time limit on the updater's speed: only that it ends at all.
    result.finished = process.waitForFinished(20000);
    if (!result.finished) {
        process.kill();
        // After kill, waiting again lets exitStatus and the output buffers be read.
        process.waitForFinished();
    }
    // A crash or kill gives -1, so it is never mistaken for a real exit code.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    return result;
}

Finished RunUpdaterProgram(const std::vector<std::string>& arguments)
{
    QProcess process;
    StartUpdater(process, arguments);
    return WaitFor(process);
}

std::string AsFormat1(const std::string& text)
{
    std::istringstream lines(text);
    std::string out;
    for (std::string line; std::getline(lines, line);) {
        // rfind(x, 0) == 0 tests whether the line starts with x. The header version is lowered,
        // and the infofile and version lines are dropped.
        if (line == "purgomat-update-journal 2")
            line = "purgomat-update-journal 1";
        else if (line.rfind("infofile ", 0) == 0 || line.rfind("version", 0) == 0)
            continue;
        out += line + '\n';
    }
    return out;
}

bool DiesOfSigkill(const std::function<int()>& work)
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(work());
    EXPECT_GT(child, 0) << "cannot fork";
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    // A kill is the expected outcome. Otherwise the child must have exited normally with 0.
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        return true;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status;
    return false;
}

bool InstallKilledAt(const UpdaterFolders& f,
                     const std::function<bool(InstallStep step, std::size_t index)>& killAt)
{
    return DiesOfSigkill([&f, &killAt] {
        InstallHooks hooks;
        // RunUpdater calls hooks.step at each install step. Raising SIGKILL there stops the child
        // before any later step, just as a sudden kill would.
        hooks.step = [&killAt](InstallStep step, std::size_t index) {
            if (killAt(step, index))
                ::raise(SIGKILL);
        };
        std::ostringstream out;
        std::ostringstream err;
        // The in-process RunUpdater gets mode 0, no wait and no restart; its output streams are
        // discarded.
        return RunUpdater(f.Arguments("0", "0", "0"), out, err, hooks);
    });
}

std::vector<std::string> InterruptedInstall(UpdaterFolders& f)
{
    f.Write(f.T("a"), "new data");
    f.Write(f.T("b"), "new file");
    // The list holds source and destination pairs: T("a") replaces data.bin and T("b") becomes
    // newdir/b.
    const std::vector<std::string> lines{f.T("a"), f.P("data.bin"), f.T("b"), f.P("newdir/b")};
    f.WriteInfo(lines);
    EXPECT_TRUE(InstallKilledAt(f, [](InstallStep step, std::size_t index) {
        // Index 0 with AfterRename stops the install right after the first pair is moved, before
        // newdir/b exists.
        return step == InstallStep::AfterRename && index == 0;
    }));
    EXPECT_EQ(f.Read(f.P("data.bin")), "new data") << "killed after the rename";
    return lines;
}

void ExpectOldTreeWithoutSources(const UpdaterFolders& f)
{
    EXPECT_EQ(f.Read(f.P("data.bin")), "old data");
    EXPECT_EQ(f.Mode(f.P("data.bin")), 0640u);
    EXPECT_FALSE(f.Exists(f.P("newdir")));
    EXPECT_FALSE(f.Exists(f.T("a")));
    EXPECT_FALSE(f.Exists(f.T("b")));
    EXPECT_FALSE(f.Exists(f.Journal()));
    // No leftover names containing .pgm-update- may remain anywhere under the root, in any folder.
    EXPECT_EQ(f.Snapshot().find(".pgm-update-"), std::string::npos) << f.Snapshot();
}

std::vector<std::string> Recover(const UpdaterFolders& f, const std::string& tempFolder)
{
    return {"--recover", f.Program(), tempFolder};
}

} // namespace pgm::updater::test
