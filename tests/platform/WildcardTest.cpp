/*
 * Checks WildcardMask against names: a mask must cover the whole name and compare letters without
 * case in any script. '*' stands for any run, '?' for exactly one character, even one outside the
 * BMP, and brackets are plain characters. Each row runs through both the byte overload and the
 * QString overload, which must agree.
 */
#include "platform/Wildcard.h"

#include <gtest/gtest.h>

namespace {

using pgm::platform::WildcardMask;

struct MatchCase
{
    const char* mask;
    const char* name; // UTF-8 bytes as a file system holds them
    bool matches;
};

// Parameterized over MatchCase, so each row of the table becomes a test of its own.
class WildcardMatch : public testing::TestWithParam<MatchCase>
{};

TEST_P(WildcardMatch, MatchesWholeNameWithoutRegardToCase)
{
    const MatchCase& c = GetParam();
    const WildcardMask mask(QString::fromUtf8(c.mask));
    EXPECT_EQ(mask.Matches(QByteArray(c.name)), c.matches) << c.mask << " vs " << c.name;
    // The same name decoded to QString must give the same answer as its raw bytes.
    EXPECT_EQ(mask.Matches(QString::fromUtf8(c.name)), c.matches) << c.mask << " vs " << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Masks, WildcardMatch,
    testing::Values(
        // extension masks
        MatchCase{"*.tmp", "a.tmp", true}, MatchCase{"*.tmp", "A.TMP", true},
        MatchCase{"*.tmp", "a.b.tmp", true}, MatchCase{"*.tmp", ".tmp", true},
        MatchCase{"*.tmp", "a.tmpx", false}, MatchCase{"*.tmp", "atmp", false},
        MatchCase{"*.tmp", "a.tmp.bak", false}, MatchCase{"*.tmp", "tmp", false},
        // whole names are anchored at both ends
        MatchCase{"thumbs.db", "Thumbs.db", true}, MatchCase{"thumbs.db", "THUMBS.DB", true},
        MatchCase{"thumbs.db", "xthumbs.db", false}, MatchCase{"thumbs.db", "thumbs.dbx", false},
        MatchCase{".DS_Store", ".ds_store", true}, MatchCase{"tar.gz", "a.tar.gz", false},
        MatchCase{"tar.gz", "TAR.GZ", true},
        // *.* matches every name, also one without a dot
        MatchCase{"*.*", "Makefile", true}, MatchCase{"*.*", "a.b", true},
        MatchCase{"*.*", ".hidden", true},
        // ? is exactly one character, also a non-ASCII one
        MatchCase{"?.txt", "a.txt", true}, MatchCase{"?.txt", ".txt", false},
        MatchCase{"?.txt", "ab.txt", false}, MatchCase{"?.txt", "ä.txt", true},
        MatchCase{"a?c", "a😀c", true},
        // stars anywhere, backtracking
        MatchCase{"*", "", true}, MatchCase{"*a*b*", "xxaxxbxx", true},
        MatchCase{"*a*b", "abab_a", false}, MatchCase{"a*a*a", "aaa", true},
        MatchCase{"a*a*a", "aa", false},
        // brackets are ordinary characters
        MatchCase{"[ab].tmp", "[ab].tmp", true}, MatchCase{"[ab].tmp", "a.tmp", false},
        MatchCase{"*].tmp", "x].TMP", true},
        // letters of other scripts fold too
        MatchCase{"*.ÄÖÜ", "datei.äöü", true}, MatchCase{"ΣΟΦΙΑ.txt", "σοφια.txt", true},
        MatchCase{"*.дом", "Файл.ДОМ", true}, MatchCase{"*.tmp", "Übung.TMP", true},
        MatchCase{"ä*", "a.txt", false}));

// Bytes that are not UTF-8 must not spoil the whole name: the readable ".tmp" end still decides
// the match, with case folded, and a non-matching end still fails.
TEST(WildcardMatchBytes, NameThatIsNotUtf8StillMatchesByItsReadableRest)
{
    const WildcardMask mask(QStringLiteral("*.tmp"));
    EXPECT_TRUE(mask.Matches(QByteArray("\xff\xfe.tmp")));
    EXPECT_TRUE(mask.Matches(QByteArray("caf\xe9.TMP")));
    EXPECT_FALSE(mask.Matches(QByteArray("\xff\xfe.txt")));
}

} // namespace
