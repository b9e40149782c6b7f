/*
 * These tests cover ParseInteger and IniFile reading, writing and loading on files in a fresh
 * temporary folder per test. IniFile is built from a path, and each read or write goes to the
 * file, except Load, which returns content that stays usable after the file is gone. The fixture
 * writes raw bytes with Put and reads them back with Bytes, so line ends, byte order marks and
 * layout are checked exactly. Size limits and unwritable paths are checked for both their result
 * and their error text.
 */
#include "platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

using namespace pgm::platform;

// Leading blanks and a sign are allowed, trailing text is not. Hexadecimal is marked by 0x, 0X or
// $, so "0x1E" is 1*16+14 = 30. Hex fills 32 bits and wraps, so 0xFFFFFFFF is -1, but decimal
// beyond int range or hex wider than 32 bits gives nothing.
TEST(ParseInteger, SignsBasesAndBounds)
{
    struct Case
    {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"15", 15},
        {"  42", 42},
        {"-7", -7},
        {"+7", 7},
        {"0x1E", 30},
        {"0X1e", 30},
        {"$1E", 30},
        {"-$10", -16},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"2147483648", std::nullopt},
        {"0x100000000", std::nullopt},
        {"abc", std::nullopt},
        {"1 ", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"0x", std::nullopt},
        {"$", std::nullopt},
        {"１２", std::nullopt}, // full-width digits are not digits here
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseInteger(QString::fromUtf8(c.text)), c.value) << c.text;
}

class IniFileTest : public testing::Test
{
protected:
    QString Path() const { return dir.filePath(QStringLiteral("pgm-settings.ini")); }
    QByteArray Bytes() const
    {
        QFile file(Path());
        // A file that cannot be opened reads as empty, so the tests compare contents only.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Put(const QByteArray& bytes) const
    {
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir dir;
};

// The first write creates the file and the section. Keys match without regard to case, so
// "zeitintervall" replaces the value in place and keeps the spelling "Zeitintervall". Every line
// ends in CRLF.
TEST_F(IniFileTest, WritingCreatesFileAndSectionThenReplacesInPlace)
{
    const IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Zeitintervall"),
                                QStringLiteral("15"))
                    .ok);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Settings"), QStringLiteral("StartMinimized"),
                                QStringLiteral("0"))
                    .ok);
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Settings"), QStringLiteral("zeitintervall"),
                                QStringLiteral("30"))
                    .ok);
    EXPECT_EQ(Bytes(), QByteArray("[Settings]\r\nZeitintervall=30\r\nStartMinimized=0\r\n"));
}

// "[settings]" matches "Settings". Y goes after the section's last key and before the blank line
// that ends the section, and the comment and other sections are untouched.
TEST_F(IniFileTest, NewKeysGoToTheEndOfTheirSectionAndOtherSectionsStay)
{
    Put("; note\r\n[Other]\r\nA=1\r\n\r\n[settings]\r\nX=1\r\n\r\n[Last]\r\nB=2\r\n");
    const IniFile ini(Path());
    ASSERT_TRUE(
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Y"), QStringLiteral("2")).ok);
    EXPECT_EQ(
        Bytes(),
        QByteArray("; note\r\n[Other]\r\nA=1\r\n\r\n[settings]\r\nX=1\r\nY=2\r\n\r\n[Last]\r\n"
                   "B=2\r\n"));
}

// The byte order mark is skipped. The section name is trimmed and matched without case. Blanks
// around '=' and the value are dropped. A lone CR or LF each ends a line, and quotes around a
// value are removed, so "7" reads as 7. An empty value is a string but not a number. Keys of
// another section are not seen.
TEST_F(IniFileTest, ReadingIsLenientAboutCaseBlanksAndLineEnds)
{
    Put("\xEF\xBB\xBF[ SETTINGS ]\nZeitintervall = 0x1E \rLogfile=\r\nQuoted=\"7\"\n[Other]\n"
        "Aktiviert=1\n");
    const IniFile ini(Path());
    const QString s = QStringLiteral("Settings");
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("zeitintervall"), 15), 30);
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Logfile")), QString());
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Logfile"), 1), 1) << "empty is not a number";
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Quoted"), 0), 7);
    EXPECT_EQ(ini.ReadInteger(s, QStringLiteral("Aktiviert"), 0), 0) << "another section's key";
    EXPECT_EQ(ini.ReadString(s, QStringLiteral("Missing")), std::nullopt);

    const IniFile none(dir.filePath(QStringLiteral("none.ini")));
    EXPECT_EQ(none.ReadInteger(s, QStringLiteral("Zeitintervall"), 15), 15);
}

TEST_F(IniFileTest, LongValuesAreCutWhenRead)
{
    const IniFile ini(Path());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("K"), QString(3000, u'x')).ok);
    // The whole 3000 characters are written, but a read yields only the first 2047.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("K"))->size(), 2047);
}

TEST_F(IniFileTest, AKeyThatCannotBeWrittenNamesTheFile)
{
    Put("x");
    // The path runs through a regular file, so opening fails with ENOTDIR, and the German message
    // names the path and the system reason.
    const QString path = Path() + QStringLiteral("/below-a-file.ini");
    const Result result = IniFile(path).WriteString(QStringLiteral("Settings"), QStringLiteral("A"),
                                                    QStringLiteral("1"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(
        result.error,
        QStringLiteral("In %1 kann nicht geschrieben werden. %2").arg(path, SystemReason(ENOTDIR)));
}

TEST_F(IniFileTest, OneLoadAnswersEveryKey)
{
    Put("[Settings]\r\nZeitintervall=30\r\nLogfile=0\r\n");
    // One Load reads the file once. Afterwards every key is answered from memory, as the removal
    // below shows.
    const IniLoadResult load = IniFile(Path()).Load();
    ASSERT_TRUE(load.ok);
    EXPECT_FALSE(load.missing);
    // The content is what was read: the file no longer matters.
    ASSERT_TRUE(QFile::remove(Path()));
    const QString s = QStringLiteral("Settings");
    EXPECT_EQ(load.content.ReadInteger(s, QStringLiteral("Zeitintervall"), 15), 30);
    EXPECT_EQ(load.content.ReadInteger(s, QStringLiteral("Logfile"), 1), 0);
    EXPECT_EQ(load.content.ReadInteger(s, QStringLiteral("Aktiviert"), 7), 7);

    // A missing file is not an error: ok is true, missing is set and there are no lines.
    const IniLoadResult none = IniFile(Path()).Load();
    EXPECT_TRUE(none.ok) << "a missing file reads as empty";
    EXPECT_TRUE(none.missing);
    EXPECT_TRUE(none.content.Lines().isEmpty());
}

TEST_F(IniFileTest, AFileOverTheBoundIsNeitherReadNorReplaced)
{
    QByteArray big = "[Settings]\r\nZeitintervall=30\r\n";
    // The header plus MaxSmallFileBytes more bytes puts the file past the limit. Load fails, reads
    // fall back to the default, and a write is refused with the too-large text instead of
    // rewriting a file it could not fully read.
    big += QByteArray(MaxSmallFileBytes, ';');
    Put(big);
    const IniFile ini(Path());
    EXPECT_FALSE(ini.Load().ok);
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("Settings"), QStringLiteral("Zeitintervall"), 15), 15);
    const Result write =
        ini.WriteString(QStringLiteral("Settings"), QStringLiteral("Logfile"), QStringLiteral("0"));
    EXPECT_FALSE(write.ok);
    EXPECT_EQ(write.error, CannotOpenText(Path(), TooLargeReason()));
    EXPECT_EQ(Bytes(), big);
}

} // namespace
