/*
 * Tests the text helpers: DecodeText picks UTF-8 or UTF-16 from a byte order mark and turns bad
 * bytes into U+FFFD, SplitLines breaks on CR, LF and CRLF, and WriteFileSafely, AppendToFile,
 * ReadTextLines and ReadFileBytes work on real files in a temporary folder. The table test feeds
 * each bad input to both ReadTextLines and IniFile, so the two readers must give the same error
 * text; only the INI reader treats a missing file as an empty one. Tests that depend on permission
 * bits fork a child that drops root before acting, and the parent reads the verdict from the
 * child's exit code.
 */
#include "platform/TextFile.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pgm::platform;

// Builds a byte array from integers so that NUL and bytes above 0x7F can be written as numbers;
// each value is cast to char, so only its low eight bits count.
QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

// A leading EF BB BF, FF FE or FE FF marks UTF-8, UTF-16 little-endian or UTF-16 big-endian, and
// bytes with no mark are taken as UTF-8; in each case the mark itself never reaches the text.
TEST(DecodeText, ByteOrderMarkSelectsEncoding)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString text;
    };
    // In the odd-count case the mark is followed by three bytes: 'a',0 decode to a, and the single
    // trailing byte becomes one U+FFFD instead of being read past the end.
    const Case cases[] = {
        {"no mark is UTF-8", QByteArray("Gr\xc3\xbc\xc3\x9f"), QStringLiteral("Grüß")},
        {"UTF-8 mark is dropped", Bytes({0xEF, 0xBB, 0xBF, 'a', 0xC3, 0xA4}), QStringLiteral("aä")},
        {"UTF-16 LE", Bytes({0xFF, 0xFE, 'a', 0, 0xE4, 0, '\r', 0, '\n', 0}),
         QStringLiteral("aä\r\n")},
        {"UTF-16 BE", Bytes({0xFE, 0xFF, 0, 'a', 0, 0xE4}), QStringLiteral("aä")},
        {"only a mark", Bytes({0xEF, 0xBB, 0xBF}), QString()},
        {"invalid UTF-8 becomes replacement",
         QByteArray("a\xff"
                    "b"),
         QStringLiteral("a\uFFFDb")},
        {"odd UTF-16 byte count does not crash", Bytes({0xFF, 0xFE, 'a', 0, 'b'}),
         QStringLiteral("a\uFFFD")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeText(c.bytes), c.text) << c.what;
}

// Every line end closes one line, and a text that ends in a line end gets no empty last line:
// "a\r\n" gives one line, "\r\n" one empty line, and an empty text no lines at all.
TEST(SplitLines, AllThreeLineEndsAndNoExtraLastLine)
{
    struct Case
    {
        QString text;
        QStringList lines;
    };
    // CR then LF counts as one ending, but LF then CR counts as two, so "a\n\rb" yields a, an
    // empty line and b, and "a\r\r\n" yields a and one empty line; an embedded NUL stays part of
    // the line.
    const Case cases[] = {
        {QString(), {}},
        {QStringLiteral("a"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\n"), {QStringLiteral("a")}},
        {QStringLiteral("a\r\nb"), {QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("a\rb\nc\r\n"),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {QStringLiteral("\r\n"), {QString()}},
        {QStringLiteral("a\r\n\r\nb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\n\rb"), {QStringLiteral("a"), QString(), QStringLiteral("b")}},
        {QStringLiteral("a\r\r\n"), {QStringLiteral("a"), QString()}},
        {QString::fromUtf16(u"x\0y\n", 4), {QString::fromUtf16(u"x\0y", 3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SplitLines(c.text), c.lines) << qPrintable(c.text);
}

// Gives each test its own temporary folder; Read returns the marker "<missing>" when the open
// fails, so a failed open never compares equal to real content.
class TextFileIo : public testing::Test
{
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QTemporaryDir dir;
};

// The shorter second version must not keep the tail of the longer first one, and the listing,
// hidden names included, must hold only the target, so no temporary file of the safe write
// survives.
TEST_F(TextFileIo, SafeWriteReplacesWholeFileAndLeavesNoTemporaryBehind)
{
    const QString path = Path(QStringLiteral("a.ini"));
    ASSERT_TRUE(WriteFileSafely(path, "first version, longer\r\n").ok);
    ASSERT_TRUE(WriteFileSafely(path, "second\r\n").ok);
    EXPECT_EQ(Read(path), QByteArray("second\r\n"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("a.ini")});
}

TEST_F(TextFileIo, WriteErrorsNameTheFileAndTheReason)
{
    // A regular file where a folder should be fails for every user, root too.
    const QString blocker = Path(QStringLiteral("plain"));
    ASSERT_TRUE(WriteFileSafely(blocker, "x").ok);
    const QString path = blocker + QStringLiteral("/sub/a.log");

    // The safe write's error starts with the quoted path and the create message; the reason that
    // follows is not pinned here.
    const Result safe = WriteFileSafely(path, "data");
    EXPECT_FALSE(safe.ok);
    EXPECT_TRUE(safe.error.startsWith(QStringLiteral("Datei \"") + path +
                                      QStringLiteral("\" kann nicht erstellt werden. ")))
        << qPrintable(safe.error);

    // AppendToFile names the same path and ends with the system text for ENOTDIR.
    const Result append = AppendToFile(path, "data");
    EXPECT_FALSE(append.ok);
    EXPECT_TRUE(append.error.contains(path));
    EXPECT_TRUE(append.error.endsWith(QStringLiteral("Not a directory")))
        << qPrintable(append.error);
}

TEST_F(TextFileIo, AppendCreatesThenExtends)
{
    const QString path = Path(QStringLiteral("grow.log"));
    // The first call creates the file and the second appends, so both pieces appear in call order.
    ASSERT_TRUE(AppendToFile(path, "one\r\n").ok);
    ASSERT_TRUE(AppendToFile(path, "two\r\n").ok);
    EXPECT_EQ(Read(path), QByteArray("one\r\ntwo\r\n"));
}

TEST_F(TextFileIo, ReadLinesOfUtf16FileAndMissingFile)
{
    const QString path = Path(QStringLiteral("u16.txt"));
    // WriteFileSafely stores the bytes as given, so the file begins with the UTF-16 little-endian
    // mark and ReadTextLines must decode it before splitting at the LF.
    ASSERT_TRUE(WriteFileSafely(path, Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 'b', 0})).ok);
    const ReadLinesResult ok = ReadTextLines(path);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.lines, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // ReadTextLines must refuse the FIFO instead of blocking in open; if it blocked, this test
    // would never end.
    const ReadLinesResult blocked = ReadTextLines(fifo);
    EXPECT_FALSE(blocked.ok) << "a FIFO must not make the reader wait for a writer";

    const QString missing = Path(QStringLiteral("none.txt"));
    const ReadLinesResult bad = ReadTextLines(missing);
    EXPECT_FALSE(bad.ok);
    // Unlike the write error, the open error does not put the path in quotes.
    EXPECT_TRUE(bad.error.startsWith(QStringLiteral("Datei ") + missing +
                                     QStringLiteral(" kann nicht geöffnet werden. ")))
        << qPrintable(bad.error);
}

// Every reader of the program's own files takes any of these without
// blocking, crashing or reading without end, and says which file and why.
TEST_F(TextFileIo, BadInputsGiveAClearOutcome)
{
    // A small bound passed to both readers, so the over-the-bound case needs only 65 bytes.
    constexpr qint64 bound = 64;
    // serial names the files case1.ini, case2.ini and so on, so every case reads a name no earlier
    // case made; "missing" uses fresh alone and so gets a name nothing was written to.
    int serial = 0;
    // Each case makes its own file and returns the path to read.
    auto fresh = [&] {
        return Path(QStringLiteral("case%1.ini").arg(++serial));
    };
    auto put = [&](const QByteArray& bytes) {
        const QString name = fresh();
        EXPECT_TRUE(WriteFileSafely(name, bytes).ok);
        return name;
    };
    auto link = [&](const QString& target) {
        const QString name = fresh();
        EXPECT_EQ(
            symlink(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0);
        return name;
    };
    // missing marks a path that does not exist; it is also set for a dangling link and for a path
    // below a regular file, whose reason is ENOTDIR.
    struct Case
    {
        const char* what;
        std::function<QString()> make;
        bool ok;
        bool missing;
        QString reason;    // the end of the error text when not ok
        QStringList lines; // when ok
    };
    // Exactly 64 bytes read and 65 fail with TooLargeReason, so the bound is inclusive.
    const Case cases[] = {
        {"missing", fresh, false, true, SystemReason(ENOENT), {}},
        {"empty", [&] { return put({}); }, true, false, {}, {}},
        {"folder",
         [&] {
             const QString name = fresh();
             QDir().mkpath(name);
             return name;
         },
         false,
         false,
         SystemReason(EISDIR),
         {}},
        {"FIFO",
         [&] {
             const QString name = fresh();
             EXPECT_EQ(mkfifo(QFile::encodeName(name).constData(), 0644), 0);
             return name;
         },
         false,
         false,
         NotAFileReason(),
         {}},
        {"link to an endless device",
         [&] { return link(QStringLiteral("/dev/zero")); },
         false,
         false,
         NotAFileReason(),
         {}},
        {"link to a file",
         [&] { return link(put("[S]\r\nK=1\r\n")); },
         true,
         false,
         {},
         {QStringLiteral("[S]"), QStringLiteral("K=1")}},
        {"link to nowhere",
         [&] { return link(Path(QStringLiteral("nowhere"))); },
         false,
         true,
         SystemReason(ENOENT),
         {}},
        {"below a file",
         [&] { return put("x") + QStringLiteral("/x.ini"); },
         false,
         true,
         SystemReason(ENOTDIR),
         {}},
        {"exactly the bound",
         [&] { return put(QByteArray(bound, 'a')); },
         true,
         false,
         {},
         {QString(bound, u'a')}},
        {"one byte over the bound",
         [&] { return put(QByteArray(bound + 1, 'a')); },
         false,
         false,
         TooLargeReason(),
         {}},
        {"binary junk",
         [&] {
             // NUL stays a character, 0xFF and 0x80 each become U+FFFD, the LF splits, and the
             // lone lead byte 0xC3 at the end becomes one U+FFFD on the second line.
             return put(Bytes({0, 0xff, 0x80, '\n', 0xc3}));
         },
         true,
         false,
         {},
         {QString::fromUtf16(u"\0\uFFFD\uFFFD", 3), QStringLiteral("\uFFFD")}},
        {"UTF-16 with a mark",
         [&] {
             return put(
                 Bytes({0xFF, 0xFE, '[', 0, 'S', 0, ']', 0, '\n', 0, 'K', 0, '=', 0, '2', 0}));
         },
         true,
         false,
         {},
         {QStringLiteral("[S]"), QStringLiteral("K=2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = c.make();
        // (Only regular files are read here: a FIFO would make the test wait.)
        const QByteArray before = QFileInfo(file).isFile() ? Read(file) : QByteArray();

        // The bound given here, not the default, decides the too-large cases.
        const ReadLinesResult lines = ReadTextLines(file, bound);
        EXPECT_EQ(lines.ok, c.ok);
        EXPECT_EQ(lines.missing, c.missing);
        if (c.ok) {
            EXPECT_EQ(lines.lines, c.lines);
            EXPECT_TRUE(lines.error.isEmpty());
        } else {
            // The whole error text must match, so it names the path that was asked for, even where
            // a link was followed to /dev/zero.
            EXPECT_EQ(lines.error, CannotOpenText(file, c.reason));
        }

        // The INI reader: a missing file is an empty one; anything else that
        // cannot be read is a failure with the same text, and a write leaves
        // it as it was.
        const IniFile ini(file, bound);
        // Load reports a missing file as ok and empty with missing still set, and every other
        // failure with the same text ReadTextLines gave.
        const IniLoadResult load = ini.Load();
        EXPECT_EQ(load.ok, c.ok || c.missing);
        EXPECT_EQ(load.missing, c.missing);
        EXPECT_EQ(load.error, c.ok || c.missing ? QString() : CannotOpenText(file, c.reason));
        if (c.ok) {
            EXPECT_EQ(load.content.Lines(), c.lines);
        }
        // For a path that exists but cannot be read, WriteString must fail with the read error
        // instead of writing a new file over it.
        if (!c.ok && !c.missing) {
            const Result write =
                ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("3"));
            EXPECT_FALSE(write.ok);
            EXPECT_EQ(write.error, CannotOpenText(file, c.reason));
            // Only a regular file's bytes are compared afterwards, since reading a FIFO would
            // block.
            if (QFileInfo(file).isFile()) {
                EXPECT_EQ(Read(file), before);
            }
        }
    }
}

TEST_F(TextFileIo, TheBoundHoldsForAFileLongerThanItsStatedSize)
{
    // Files under /proc state a size of 0 and still have content.
    const QString status = QStringLiteral("/proc/self/status");
    ASSERT_TRUE(QFileInfo(status).isFile());
    ASSERT_EQ(QFileInfo(status).size(), 0);
    // With a bound of 16 the read must fail as too large although the stated size is 0, so the
    // bound holds for the bytes actually read, not only for the stated size.
    const ReadBytesResult small = ReadFileBytes(status, 16);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(small.error, CannotOpenText(status, TooLargeReason()));
    // With MaxSmallFileBytes the same file reads whole, and its first field is Name:.
    const ReadBytesResult whole = ReadFileBytes(status, MaxSmallFileBytes);
    EXPECT_TRUE(whole.ok);
    EXPECT_TRUE(whole.bytes.startsWith("Name:")) << whole.bytes.left(40).constData();
}

// Permission bits do not stop root, so the read runs in a child that has
// dropped to an unprivileged user, from inside the folder.
TEST_F(TextFileIo, AFileWithoutReadPermissionIsAFailureNotAMissingFile)
{
    const QString name = Path(QStringLiteral("closed.ini"));
    ASSERT_TRUE(WriteFileSafely(name, "[Settings]\r\n").ok);
    // Mode 0 removes every permission bit from the file, while the folder gets 0755 so that the
    // dropped child can still search it.
    ASSERT_EQ(chmod(QFile::encodeName(name).constData(), 0), 0);
    ASSERT_EQ(chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // chdir happens before the privilege drop, so afterwards only the folder itself must be
        // searchable by the dropped user, not every folder above it.
        if (chdir(QFile::encodeName(dir.path()).constData()) != 0)
            _exit(3);
        // Only a run as root drops to the fixed user and group ids; a run as any other user reads
        // as itself.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(4);
        const ReadLinesResult read = ReadTextLines(QStringLiteral("closed.ini"));
        // The read must fail with EACCES and missing false, so a permission failure is never taken
        // for an absent file; the INI reader must likewise fail instead of loading an empty file.
        const bool right =
            !read.ok && !read.missing &&
            read.error == CannotOpenText(QStringLiteral("closed.ini"), SystemReason(EACCES));
        const IniLoadResult load = IniFile(QStringLiteral("closed.ini")).Load();
        // _exit skips destructors in the child, so the forked copy of the fixture never removes
        // the temporary folder the parent still checks.
        _exit(right && !load.ok && !load.missing ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: wrong result, 3/4: set-up failed";
}

} // namespace
