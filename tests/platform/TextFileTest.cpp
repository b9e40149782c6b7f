#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace pgm::platform;

QByteArray Bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(static_cast<char>(v));
    return out;
}

TEST(DecodeText, ByteOrderMarkSelectsEncoding)
{
    struct Case
    {
        const char* what;
        QByteArray bytes;
        QString text;
    };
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

TEST(SplitLines, AllThreeLineEndsAndNoExtraLastLine)
{
    struct Case
    {
        QString text;
        QStringList lines;
    };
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

    const Result safe = WriteFileSafely(path, "data");
    EXPECT_FALSE(safe.ok);
    EXPECT_TRUE(safe.error.startsWith(QStringLiteral("Datei \"") + path +
                                      QStringLiteral("\" kann nicht erstellt werden. ")))
        << qPrintable(safe.error);

    const Result append = AppendToFile(path, "data");
    EXPECT_FALSE(append.ok);
    EXPECT_TRUE(append.error.contains(path));
    EXPECT_TRUE(append.error.endsWith(QStringLiteral("Not a directory")))
        << qPrintable(append.error);
}

TEST_F(TextFileIo, AppendCreatesThenExtends)
{
    const QString path = Path(QStringLiteral("grow.log"));
    ASSERT_TRUE(AppendToFile(path, "one\r\n").ok);
    ASSERT_TRUE(AppendToFile(path, "two\r\n").ok);
    EXPECT_EQ(Read(path), QByteArray("one\r\ntwo\r\n"));
}

TEST_F(TextFileIo, ReadLinesOfUtf16FileAndMissingFile)
{
    const QString path = Path(QStringLiteral("u16.txt"));
    ASSERT_TRUE(WriteFileSafely(path, Bytes({0xFF, 0xFE, 'a', 0, '\n', 0, 'b', 0})).ok);
    const ReadLinesResult ok = ReadTextLines(path);
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.lines, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));

    const QString fifo = Path(QStringLiteral("fifo"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const ReadLinesResult blocked = ReadTextLines(fifo);
    EXPECT_FALSE(blocked.ok) << "a FIFO must not make the reader wait for a writer";

    const QString missing = Path(QStringLiteral("none.txt"));
    const ReadLinesResult bad = ReadTextLines(missing);
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.error.startsWith(QStringLiteral("Datei ") + missing +
                                     QStringLiteral(" kann nicht geöffnet werden. ")))
        << qPrintable(bad.error);
}

} // namespace
