// Comparing an offered version with the running one, and the version text a
// caller passes as the component keeps it.
#include "update/Versions.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace pgm::update;

TEST(CompareVersions, FourPartsEachAsNumberOrText)
{
    struct Case
    {
        const char16_t* offered;
        const char16_t* running;
        int expected;
    };
    const Case cases[] = {
        {u"1.0.10", u"1.0.9", 1}, // numbers, not texts
        {u"1.10", u"1.9", 1},
        {u"1.0.1", u"1.0", 1},
        {u"1.0", u"1.0.0.0", 0},       // missing parts are "0"
        {u"1.00.00", u"1.0", 0},       // leading zeros do not count
        {u"1.0.0.0.1", u"1.0.0.0", 0}, // a fifth part is ignored
        {u"1.2.3.4", u"1.2.3.5", -1},  // the fourth is not
        {u"1.0.b", u"1.0.a", 1},
        {u"1.0.A", u"1.0.b", -1}, // A-Z lowered
        {u"1.0.B", u"1.0.b", 0},
        {u"2.0 beta", u"2.0 alpha", 1},
        {u"1.0a", u"1.0", 1}, // one side text: a prefix is smaller
        {u"1.0", u"1.0", 0},
        {u"2008-08-26 10:00:00", u"2008-08-25 13:59:04", 1}, // dates: one text part
        {u"2008-08-27 00:00:00", u"2008-08-25 13:59:04", 1},
        {u"2008-08-25 13:59:04", u"2008-08-25 13:59:04", 0},
        {u"", u"0", -1}, // an empty part is text, a prefix of "0"
        {u"", u"", 0},
        {u"1..2", u"1.0.2", -1},
        {u"1.-1", u"1.0", -1}, // a sign belongs to the number
        {u"1.+3", u"1.2", 1},
        // Past the 32-bit range a part is text: "1" < "9".
        {u"1.10000000000", u"1.9", -1},
        {u"1.2147483647", u"1.2147483646", 1},
        {u"1.\u00C4", u"1.\u00E4", -1}, // only A-Z are lowered
        {u"1.\u00E4", u"1.z", 1},
    };
    for (const Case& c : cases) {
        const QString offered = QString::fromUtf16(c.offered);
        const QString running = QString::fromUtf16(c.running);
        EXPECT_EQ(CompareVersions(offered, running), c.expected)
            << offered.toStdString() << " vs " << running.toStdString();
        EXPECT_EQ(CompareVersions(running, offered), -c.expected)
            << running.toStdString() << " vs " << offered.toStdString();
    }
}

TEST(CleanVersionText, TrimsBlanksAndRemovesEveryVersionWord)
{
    struct Case
    {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        {"Version 1.0.3", "1.0.3"},
        {"  version 1.0.3  ", "1.0.3"},
        {"VERSION 1.0.3", "1.0.3"},
        {"\t1.0.3\r\n", "1.0.3"},
        {"1.0.3", "1.0.3"},
        {"Version Version 1", "1"},
        {"1.0 vErSiOn 2", "1.0 2"},
        {"Version1.0", "Version1.0"},    // only the word with its blank
        {"1.0 Version ", "1.0 Version"}, // trimmed first, so no blank follows
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanVersionText(QString::fromLatin1(c.given)), QString::fromLatin1(c.expected))
            << c.given;
}

TEST(ReadRunningVersion, TheFirstLineOfVerIniAfterItsPrefix)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.path() + QStringLiteral("/ver.ini");
    struct Case
    {
        const char* Name;
        const char* Content; // nullptr: no file
        const char* Expected;
    } cases[] = {
        {"as the build writes it", "Version=2.0.0\n", "2.0.0"},
        {"with CR LF and a second line", "Version=2.0.1\r\nVersion=9.9\r\n", "2.0.1"},
        {"blanks around the number", "Version=  2.1 \n", "2.1"},
        {"only the prefix", "Version=\n", ""},
        {"empty", "", ""},
        {"missing", nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(file);
        if (c.Content != nullptr) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(c.Content);
        }
        EXPECT_EQ(ReadRunningVersion(folder.path()), QString::fromLatin1(c.Expected));
        EXPECT_EQ(ReadRunningVersion(folder.path() + u'/'), QString::fromLatin1(c.Expected));
    }
    // A folder in place of the file is no version either.
    QFile::remove(file);
    ASSERT_TRUE(QDir().mkdir(file));
    EXPECT_EQ(ReadRunningVersion(folder.path()), QString());
}

} // namespace
