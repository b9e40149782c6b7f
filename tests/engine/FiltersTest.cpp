/*
 * Tests that filter entries become search terms and masks, and that a run takes its terms from a
 * list model. NormaliseFilter removes every "*." and MaskForTerm puts "*." before a term that has
 * no dot. BuildRunFilters reads the checked entries of a CheckListModel, and ApplyDefaultFilters
 * fills a model with the starting list.
 */
#include "engine/Filters.h"
#include "engine/CheckListModel.h"

#include <gtest/gtest.h>

namespace {

using namespace pgm::engine;

// Both steps are checked for each case: "*.tmp" loses its "*." to give "tmp", which has no dot, so
// the mask is "*.tmp" again. "*.tar.gz" gives "tar.gz", which keeps a dot, so the mask is the term
// itself.
TEST(Filters, NormalisationAndMask)
{
    struct Case
    {
        QString entry;
        QString term;
        QString mask;
    };
    const Case cases[] = {
        {QStringLiteral("*.tmp"), QStringLiteral("tmp"), QStringLiteral("*.tmp")},
        {QStringLiteral("thumbs.db"), QStringLiteral("thumbs.db"), QStringLiteral("thumbs.db")},
        {QStringLiteral(".DS_Store"), QStringLiteral(".DS_Store"), QStringLiteral(".DS_Store")},
        {QStringLiteral("Makefile"), QStringLiteral("Makefile"), QStringLiteral("*.Makefile")},
        {QStringLiteral("*.tar.gz"), QStringLiteral("tar.gz"), QStringLiteral("tar.gz")},
        {QStringLiteral("*.*"), QStringLiteral("*"), QStringLiteral("*.*")},
        // removal anywhere, in one left-to-right pass: a "*." formed by a
        // removal stays
        {QStringLiteral("a*.b*.c"), QStringLiteral("abc"), QStringLiteral("*.abc")},
        {QStringLiteral("**.."), QStringLiteral("*."), QStringLiteral("*.")},
        {QStringLiteral("*.*.*"), QStringLiteral("*"), QStringLiteral("*.*")},
        {QString(), QString(), QStringLiteral("*.")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NormaliseFilter(c.entry), c.term) << qPrintable(c.entry);
        EXPECT_EQ(MaskForTerm(c.term), c.mask) << qPrintable(c.entry);
    }
}

TEST(Filters, RunTermsComeFromCheckedEntriesInListOrder)
{
    CheckListModel list;
    list.Append(QStringLiteral("*.bak"));
    // The false appends the entry unchecked; the others are appended checked, as the expected
    // terms show.
    list.Append(QStringLiteral("*.tmp"), false);
    list.Append(QStringLiteral("Thumbs.db"));
    list.Append(QStringLiteral("*.bak"));
    // The unchecked "*.tmp" is left out, the repeated "*.bak" is kept twice and "Thumbs.db" keeps
    // its capitals, all in list order.
    EXPECT_EQ(
        BuildRunFilters(list),
        (QStringList{QStringLiteral("bak"), QStringLiteral("Thumbs.db"), QStringLiteral("bak")}));
}

TEST(Filters, DefaultListIsThreeCheckedEntries)
{
    CheckListModel list;
    ApplyDefaultFilters(list);
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.Text(0), QStringLiteral("thumbs.db"));
    EXPECT_EQ(list.Text(1), QStringLiteral(".DS_Store"));
    EXPECT_EQ(list.Text(2), QStringLiteral("*.tmp"));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(list.Checked(i));
}

} // namespace
