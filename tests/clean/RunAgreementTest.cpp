// The dry run, the preview's collection and the run over one tree: each
// lists exactly what the run then removed, each entry once. Run in process
// with an injected clock, as an unprivileged user (so that a folder can be
// unreadable), on stored settings as the window writes them; and the real
// program on a name that two filters match.
#include "clean/CleanCommand.h"
#include "engine/Conditions.h"
#include "platform/FileOps.h"
#include "settings/SettingsStore.h"
#include "shell/PreviewCollector.h"
#include "tests/clean/CommandFixture.h"
#include "tests/support/TempTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace pgm;
using test::TempTree;

// Nanoseconds, the unit of st_ctim and of the injected clock, so kMinute is 60 × 10^9 and ages
// compare directly with file times.
constexpr std::int64_t kSecond = 1000000000;
constexpr std::int64_t kMinute = 60 * kSecond;
// Owner that the data folder and its files are given when the test runs as root, so that the child
// run through ExitStatusAsNobodyIn can read the settings and write the log.
constexpr uid_t kNobody = 65534;

// Change time of the entry itself (lstat, so a link's own), in nanoseconds; taken right after the
// tree is made, it serves as "now" for the age check, and a failed lstat is reported as a test
// failure.
std::int64_t CtimeOf(const QByteArray& path)
{
    struct stat st = {};
    EXPECT_EQ(lstat(path.constData(), &st), 0);
    return st.st_ctim.tv_sec * kSecond + st.st_ctim.tv_nsec;
}

void SetMtime(const QByteArray& path, std::int64_t ns)
{
    // The first timespec leaves the access time alone (UTIME_OMIT); the second splits ns into
    // whole seconds and the rest, e.g. 5400000000123 becomes {5400, 123}. With AT_SYMLINK_NOFOLLOW
    // a link's own time is set, not its target's.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {ns / kSecond, ns % kSecond}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Every entry below `root` as the system's bytes; links are not followed.
void AddEntries(const QByteArray& root, std::set<QByteArray>& entries)
{
    // A folder that cannot be opened, such as "closed" at mode 0, adds nothing below it; the
    // caller has already inserted the folder itself.
    DIR* dir = opendir(root.constData());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        // Built from raw bytes, so names that are not UTF-8 (bad\xff.tmp) are kept and compared
        // exactly.
        const QByteArray path = root + '/' + name;
        entries.insert(path);
        struct stat st = {};
        // lstat, so a link to a folder is recorded as an entry but never descended into; following
        // it would pull the outside tree into the listing.
        if (lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            AddEntries(path, entries);
    }
    closedir(dir);
}

std::set<QByteArray> Entries(const QByteArray& root)
{
    std::set<QByteArray> entries;
    AddEntries(root, entries);
    return entries;
}

// One path a line, sorted, so that a failure shows which differ.
std::string Shown(const std::set<QByteArray>& paths)
{
    std::string out;
    for (const QByteArray& path : paths)
        out += path.toStdString() + '\n';
    return out;
}

// purgomat-clean in this process, its output lines and status.
QByteArrayList RunClean(const std::vector<QByteArray>& args, const QString& dataFolder,
                        const std::function<std::int64_t()>& clock, int& status)
{
    // RunCommand writes through FILE*, so both streams go to anonymous temporary files that are
    // read back once it returns.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    clean::CommandEnvironment environment;
    environment.defaultDataFolder = dataFolder;
    environment.language = clean::Language::English;
    environment.clock = clock;
    status = clean::RunCommand(args, environment, out, err);
    QByteArray text;
    // Standard output comes first in the result, then standard error; the line order within each
    // stream is kept.
    for (std::FILE* file : {out, err}) {
        // Flushed and rewound so that the fread loop starts at the first byte RunCommand wrote.
        std::fflush(file);
        std::rewind(file);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, static_cast<qsizetype>(n));
        std::fclose(file);
    }
    // Empty pieces, including the one after the final newline, are dropped.
    QByteArrayList lines = text.split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

// What the preview collects from the stored settings, as the window asks it.
void Preview(const QString& dataFolder, const std::function<std::int64_t()>& clock,
             QByteArrayList& paths, QByteArrayList& notes)
{
    using Entries = std::vector<engine::CheckListModel::Entry>;
    // The same data folder the command reads; a list that cannot be read becomes an empty one
    // rather than an error.
    settings::SettingsStore store(dataFolder);
    const settings::StoredOptions options = store.ReadOptions();
    shell::PreviewRequest request;
    request.folders = store.ReadFolders().value_or(Entries());
    request.filters = store.ReadFilters().value_or(Entries());
    // Minimum age and size come from the stored options and are combined with the exceptions; only
    // the resulting conditions are passed on.
    request.conditions = engine::MakeConditions(options.MinAgeMinutes, options.MinSizeKB,
                                                store.ReadExceptions().value_or(Entries()))
                             .conditions;
    request.clock = clock;
    // A row names its folder by index into every folder sent so far, so this table grows across
    // batches and is never cleared.
    std::vector<QByteArray> table;
    shell::TPreviewCollector collector;
    collector.OnBatch = [&](shell::PreviewBatch& batch) {
        table.insert(table.end(), batch.folders.begin(), batch.folders.end());
        for (const shell::PreviewRow& row : batch.rows)
            paths.append(table.at(row.folder) +
                         batch.names.mid(static_cast<qsizetype>(row.nameOffset), row.nameLength));
        for (const QString& note : batch.notes)
            notes.append(note.toUtf8());
    };
    // Wait blocks until collection has ended, so paths and notes are complete when Preview
    // returns; OnBatch is set before Start.
    collector.Start(std::move(request));
    collector.Wait();
}

// The lines of `lines` that start with `label`, without it.
QByteArrayList After(const QByteArrayList& lines, const QByteArray& label)
{
    // E.g. "deleted: /t/a.tmp" with the label "deleted: " gives "/t/a.tmp"; lines without the
    // label are left out.
    QByteArrayList out;
    for (const QByteArray& line : lines)
        if (line.startsWith(label))
            out.append(line.mid(label.size()));
    return out;
}

std::string Shown(const QByteArrayList& list)
{
    // A set collapses duplicates, so a list naming an entry twice still compares equal here; the
    // separate size checks catch that.
    return Shown(std::set<QByteArray>(list.begin(), list.end()));
}

TEST(RunAgreement, DryRunPreviewAndRunListWhatTheRunRemovesEachOnce)
{
    // tree is cleaned; outside is where the links point and must stay whole; home holds the data
    // folder and the results file.
    TempTree tree;
    TempTree outside;
    TempTree home;
    outside.File("precious.tmp", 3);
    outside.File("target.txt", 3);
    tree.File("a.tmp", 3);     // *.tmp and a.*
    tree.File("thumbs.db", 8); // thumbs.db and *.db
    // Made too young below by its modification time.
    tree.File("young.tmp", 4);
    // Kept by the exception pattern keep*, and skip/inner.tmp by the excepted folder skip.
    tree.File("keep-me.tmp", 4);
    tree.File("skip/inner.tmp", 4);
    tree.File("sub/b.tmp", 5);
    // Upper-case TMP; it is in the expected list, so the filter must match regardless of case.
    tree.File("sub/deep/c.TMP", 6);
    // Its folder is made unreadable, so x.tmp is neither listed nor removed.
    tree.File("closed/x.tmp", 7);
    // Neither h.tmp nor inner.txt is expected; a folder whose name matches *.tmp is not itself
    // removed.
    tree.File(".hidden/h.tmp", 1);
    tree.File("cache.tmp/inner.txt", 1);
    tree.File("bad\xff.tmp", 2);
    tree.File("other.txt", 9);
    // linked points at outside and is not followed; pointer.tmp and dirlink.tmp match *.tmp and
    // are removed as links, leaving precious.tmp and target.txt in place.
    tree.Link("linked", outside.Root());
    tree.Link("pointer.tmp", outside.Path("target.txt"));
    tree.Link("dirlink.tmp", outside.Root());
    // The change time of a file just made stands for the moment the tree was made.
    const std::int64_t base = CtimeOf(tree.Path("a.tmp"));
    // young.tmp is dated base + 90 min and the clock reads base + 120 min, so it is 30 minutes
    // old, below MinAgeMinutes=60; every other file is about 120 minutes old.
    SetMtime(tree.Path("young.tmp"), base + 90 * kMinute);
    const auto clock = [base] {
        return base + 2 * 60 * kMinute;
    };

    // Settings as the window stores them: a vanished folder, a folder
    // inside the first, a young file, an exception pattern and folder.
    const QString data = home.RootText() + QStringLiteral("/data/");
    const QByteArray root = tree.Root();
    // MinAgeMinutes=60 is the limit young.tmp fails; the pgm.log checked at the end is written
    // into this folder.
    test::PutFile(data + QStringLiteral("pgm-settings.ini"),
                  "[Settings]\r\nLoeschmethode=0\r\nLogfile=1\r\nMinAgeMinutes=60\r\n");
    test::PutFile(data + QStringLiteral("Folders.ini"),
                  root + "\r\n" + root + "/gone\r\n" + root + "/sub\r\n");
    // One "1" for each line of the list it belongs to, so every folder, filter and exception is
    // switched on.
    test::PutFile(data + QStringLiteral("FoldersState.ini"), "1\r\n1\r\n1\r\n");
    test::PutFile(data + QStringLiteral("Files.ini"), "*.tmp\r\na.*\r\nthumbs.db\r\n*.db\r\n");
    test::PutFile(data + QStringLiteral("FileState.ini"), "1\r\n1\r\n1\r\n1\r\n");
    test::PutFile(data + QStringLiteral("Exceptions.ini"), "keep*\r\n" + root + "/skip\r\n");
    test::PutFile(data + QStringLiteral("ExceptionsState.ini"), "1\r\n1\r\n");
    const QString results = home.RootText() + QStringLiteral("/results");
    // Created empty now so that it can be made writable for the child before the child starts.
    test::PutFile(results, QByteArray());

    // The unprivileged user may remove in the tree and use the data folder,
    // but cannot read "closed".
    for (const char* folder : {"", "/sub", "/sub/deep"})
        chmod((root + folder).constData(), 0777);
    // Mode 0 stops only a user without privileges, which is why the runs happen in the child.
    chmod(tree.Path("closed").constData(), 0);
    chmod(home.Root().constData(), 0755);
    chmod(QFile::encodeName(results).constData(), 0666);
    const QByteArray dataBytes = QFile::encodeName(data);
    // Ownership can only be handed over as root; the data folder then becomes 0700 for its owner
    // alone.
    if (geteuid() == 0) {
        EXPECT_EQ(chown(dataBytes.constData(), kNobody, kNobody), 0);
        for (const QByteArray& entry : Entries(dataBytes))
            EXPECT_EQ(chown(entry.constData(), kNobody, kNobody), 0);
    }
    chmod(dataBytes.constData(), 0700);
    // Taken before the child runs; what was removed is this set minus the one taken afterwards.
    const std::set<QByteArray> before = Entries(root);

    // Dry run, preview and real run in this order, so the first two see the tree untouched; each
    // output line is tagged with its source so the parent can sort them apart again.
    const int child = test::ExitStatusAsNobodyIn(root, [&] {
        QByteArray out;
        int status = -1;
        for (const QByteArray& line :
             RunClean({"--dry-run", "--data-folder", dataBytes}, data, clock, status))
            out += "dry\t" + line + '\n';
        out += "dry-status\t" + QByteArray::number(status) + '\n';
        QByteArrayList previewed;
        QByteArrayList notes;
        Preview(data, clock, previewed, notes);
        for (const QByteArray& path : previewed)
            out += "preview\t" + path + '\n';
        for (const QByteArray& note : notes)
            out += "note\t" + note + '\n';
        for (const QByteArray& line : RunClean({"--data-folder", dataBytes}, data, clock, status))
            out += "run\t" + line + '\n';
        out += "run-status\t" + QByteArray::number(status) + '\n';
        QFile file(results);
        // Exit status 0 only when every byte of the output reached the results file.
        return file.open(QIODevice::WriteOnly) && file.write(out) == out.size() ? 0 : 1;
    });
    // Readable again so that TempTree can remove "closed" and its file.
    chmod(tree.Path("closed").constData(), 0755);
    if (child == 3)
        GTEST_SKIP() << "the folders above the scratch tree are closed to the unprivileged user";
    ASSERT_EQ(child, 0) << "1: results not written, 4/-1: set-up failed";

    QByteArrayList dry, preview, notes, run;
    QByteArray dryStatus, runStatus;
    // kind is the text before the first tab and value the rest, e.g. "dry\t3\t/r/a.tmp" gives
    // "dry" and "3\t/r/a.tmp"; the empty last line gets an empty kind and matches nothing.
    for (const QByteArray& line : test::FileBytes(results).split('\n')) {
        const QByteArray kind = line.left(line.indexOf('\t'));
        const QByteArray value = line.mid(kind.size() + 1);
        QByteArrayList* into = kind == "dry"       ? &dry
                               : kind == "preview" ? &preview
                               : kind == "note"    ? &notes
                               : kind == "run"     ? &run
                                                   : nullptr;
        if (into)
            into->append(value);
        if (kind == "dry-status")
            dryStatus = value;
        if (kind == "run-status")
            runStatus = value;
    }
    SCOPED_TRACE(("dry run:\n" + dry.join('\n') + "\nrun:\n" + run.join('\n')).constData());

    // The summary's 24 bytes are 3 + 8 + 5 + 6 + 2 of the five regular files, so the two links
    // count as files but add no bytes.
    const QByteArrayList expected = {root + "/a.tmp",       root + "/thumbs.db",
                                     root + "/sub/b.tmp",   root + "/sub/deep/c.TMP",
                                     root + "/pointer.tmp", root + "/dirlink.tmp",
                                     root + "/bad\xff.tmp"};
    const std::set<QByteArray> removed = [&] {
        std::set<QByteArray> gone;
        const std::set<QByteArray> after = Entries(root);
        for (const QByteArray& entry : before)
            if (!after.contains(entry))
                gone.insert(entry);
        return gone;
    }();
    EXPECT_EQ(Shown(removed), Shown(expected)) << "what the run removed";

    QByteArrayList dryPaths;
    // Listed entries are "size\tpath"; the summary and the skip lines have no tab and are left
    // out.
    for (const QByteArray& line : dry)
        if (line.contains('\t'))
            dryPaths.append(line.mid(line.indexOf('\t') + 1));
    const QByteArrayList runPaths = After(run, "deleted: ");
    // Each listing must hold exactly what disappeared from the disk, and the count check makes a
    // duplicate, hidden by the set, fail.
    for (const auto& [what, listed] : {std::pair{"dry run", dryPaths},
                                       std::pair{"preview", preview}, std::pair{"run", runPaths}}) {
        EXPECT_EQ(Shown(listed), Shown(removed)) << what;
        EXPECT_EQ(listed.size(), expected.size()) << what << ": each entry once";
    }
    EXPECT_EQ(dryStatus, "0");
    EXPECT_EQ(runStatus, "0") << "no failure where there was none";
    EXPECT_EQ(dry.last(), "dry run: 7 files with together 24 bytes would be deleted");
    EXPECT_EQ(run.last(), "7 files with together 24 bytes deleted, 0 failed");
    const QByteArrayList gone{root + "/gone"};
    // The missing folder is reported as skipped in both runs, and the statuses above stay 0.
    EXPECT_EQ(After(dry, "skipped, folder does not exist: "), gone);
    EXPECT_EQ(After(run, "skipped, folder does not exist: "), gone);
    // The preview reports the missing folder as one note in its own wording.
    EXPECT_EQ(notes, QByteArrayList{"existiert nicht: " + root + "/gone"});
    EXPECT_TRUE(After(run, "failed").isEmpty());
    EXPECT_TRUE(After(run, "kept").isEmpty());

    const QByteArrayList records =
        test::RecordsOf(test::FileBytes(data + QStringLiteral("pgm.log")));
    QByteArrayList deletedRecords = After(records, " File successfully deleted > ");
    QByteArrayList expectedRecords;
    // The log holds paths as text, so each expected path goes through PathText and UTF-8, as
    // bad\xff.tmp must.
    for (const QByteArray& path : expected)
        expectedRecords.append(platform::PathText(path).toUtf8());
    // Both sorted, since the order of removal follows the order of listing.
    std::sort(deletedRecords.begin(), deletedRecords.end());
    std::sort(expectedRecords.begin(), expectedRecords.end());
    EXPECT_EQ(deletedRecords, expectedRecords) << "each removal logged once";
    EXPECT_TRUE(After(records, " Error").isEmpty());
    EXPECT_EQ(records.last(),
              " Direct Deleting finished >7 Files with together 24 Bytes have been deleted!");
}

// The real program on a name that two filters match, in a folder that is
// also listed inside another: the dry run counts it once, and the run
// removes, prints and logs it once, with no failure for a second attempt at
// a file just removed.
TEST(RunAgreement, ANameTwoFiltersMatchIsRemovedAndLoggedOnce)
{
    // One way of removing: its command option, the label of each removal line, the summary line
    // and the log record prefix.
    struct Method
    {
        const char* option;
        QByteArray removed; // the label of a removal line
        QByteArray summary;
        QByteArray record;
    };
    // Three files of 3, 1 and 2 bytes give the totals of 3 files and 6 bytes in both summaries.
    const Method methods[] = {
        {"--delete", "deleted: ", "3 files with together 6 bytes deleted, 0 failed",
         " File successfully deleted > "},
        {"--trash",
         "moved to trash: ", "3 files with together 6 bytes moved to the trash, 0 failed",
         " File successfully moved to trashcan > "},
    };
    // A fresh tree for each method, so the trash run does not meet what the delete run left
    // behind.
    for (const Method& method : methods) {
        SCOPED_TRACE(method.option);
        TempTree local;
        local.File("a.tmp", 3);
        local.File("b.tmp", 1);
        local.File("sub/a.txt", 2);
        const QStringList args{
            QStringLiteral("--folder"), local.RootText(),
            QStringLiteral("--folder"), local.RootText() + QStringLiteral("/sub"),
            QStringLiteral("--filter"), QStringLiteral("*.tmp"),
            QStringLiteral("--filter"), QStringLiteral("a.*")};
        const QByteArrayList expected{local.Path("a.tmp"), local.Path("b.tmp"),
                                      local.Path("sub/a.txt")};

        const test::CommandResult dry = test::RunClean(QStringList{QStringLiteral("-n")} + args);
        EXPECT_EQ(dry.status, 0) << dry.err.constData();
        QByteArrayList dryLines = dry.out.trimmed().split('\n');
        // takeLast removes the summary, leaving only "size\tpath" lines.
        EXPECT_TRUE(dryLines.takeLast().startsWith("dry run: 3 files with together 6 bytes"));
        QByteArrayList dryPaths;
        for (const QByteArray& line : dryLines)
            dryPaths.append(line.mid(line.indexOf('\t') + 1));
        std::sort(dryPaths.begin(), dryPaths.end());
        // expected is already in sorted order: a.tmp, b.tmp, sub/a.txt.
        EXPECT_EQ(dryPaths, expected);

        const test::CommandResult run =
            test::RunClean(QStringList{QString::fromLatin1(method.option)} + args);
        EXPECT_EQ(run.status, 0) << run.err.constData();
        // An empty standard error means no failure was reported for a second attempt at an already
        // removed file.
        EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
        QByteArrayList lines = run.out.trimmed().split('\n');
        EXPECT_EQ(lines.takeLast(), method.summary);
        std::sort(lines.begin(), lines.end());
        QByteArrayList removedLines;
        for (const QByteArray& path : expected)
            removedLines.append(method.removed + path);
        EXPECT_EQ(lines, removedLines);

        QByteArrayList records;
        // The log in the default data folder is shared with other runs, so only records naming
        // this tree's root are kept.
        for (const QByteArray& record : test::RecordsOf(
                 test::FileBytes(settings::DataFolderPath() + QStringLiteral("pgm.log"))))
            if (record.contains(local.Root()))
                records.append(record);
        std::sort(records.begin(), records.end());
        QByteArrayList expectedRecords;
        for (const QByteArray& path : expected)
            expectedRecords.append(method.record + path);
        EXPECT_EQ(records, expectedRecords) << "one record per file, and no error record";
        // path.mid strips the root and its slash to get the name relative to the tree.
        for (const QByteArray& path : expected)
            EXPECT_FALSE(local.Exists(path.mid(local.Root().size() + 1)));
    }
}

} // namespace
