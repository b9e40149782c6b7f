/*
 * Checks the list model that holds text entries, each with a check mark, through its own accessors
 * and through the Qt item-model calls that views use. Rows are addressed by index. An index out of
 * range throws std::out_of_range and leaves the list as it was. Check changes made from code emit
 * no CheckStateEdited signal, while a setData on the check role that really flips a mark emits it
 * with the row. The display role gives the text as it is, while the tooltip wraps it as escaped
 * rich text.
 */
#include "engine/CheckListModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using pgm::engine::CheckListModel;

TEST(CheckListModel, CheckMarksTravelWithTheirEntries)
{
    CheckListModel list;
    list.SetEntries(
        {{QStringLiteral("a"), true}, {QStringLiteral("b"), false}, {QStringLiteral("c"), true}});
    // Deleting row 0 moves the rest up, and each entry keeps its own mark: b stays unchecked and c
    // stays checked.
    list.Delete(0);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Text(0), QStringLiteral("b"));
    EXPECT_FALSE(list.Checked(0));
    EXPECT_EQ(list.Text(1), QStringLiteral("c"));
    EXPECT_TRUE(list.Checked(1));
}

TEST(CheckListModel, AppendsAtTheEndCheckedAndKeepsDuplicates)
{
    CheckListModel list;
    // Append returns the new row. A second identical "/x" gets its own row, and an empty text is
    // accepted as well.
    EXPECT_EQ(list.Append(QStringLiteral("/x")), 0);
    EXPECT_EQ(list.Append(QStringLiteral("/x")), 1);
    // Passing false appends the entry unchecked; without the argument it is checked.
    EXPECT_EQ(list.Append(QString(), false), 2);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_TRUE(list.Checked(0));
    EXPECT_TRUE(list.Checked(1));
    EXPECT_FALSE(list.Checked(2));
    EXPECT_TRUE(list.AnyChecked());
    list.SetChecked(0, false);
    list.SetChecked(1, false);
    EXPECT_FALSE(list.AnyChecked());
}

TEST(CheckListModel, ViewsSeeTextAndCheckStateAndCanToggleIt)
{
    CheckListModel list;
    list.Append(QStringLiteral("*.tmp"));
    const QModelIndex index = list.index(0);
    EXPECT_EQ(list.data(index, Qt::DisplayRole).toString(), QStringLiteral("*.tmp"));
    EXPECT_EQ(list.data(index, Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_TRUE(list.flags(index).testFlag(Qt::ItemIsUserCheckable));

    // A check change through setData must emit dataChanged exactly once, so that views repaint the
    // row.
    QSignalSpy changed(&list, &CheckListModel::dataChanged);
    EXPECT_TRUE(list.setData(index, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(list.Checked(0));
    EXPECT_EQ(changed.count(), 1);
    // The edit role is refused: setData returns false and the text stays as it was.
    EXPECT_FALSE(list.setData(index, QStringLiteral("other"), Qt::EditRole))
        << "the text is not edited in place";
    EXPECT_EQ(list.Text(0), QStringLiteral("*.tmp"));
}

TEST(CheckListModel, BadIndexIsAnError)
{
    CheckListModel list;
    list.Append(QStringLiteral("a"));
    EXPECT_THROW(list.Text(1), std::out_of_range);
    EXPECT_THROW(list.Checked(-1), std::out_of_range);
    EXPECT_THROW(list.Delete(1), std::out_of_range);
    EXPECT_THROW(list.SetChecked(5, true), std::out_of_range);
    // The failing calls above changed nothing; the single entry is still there.
    EXPECT_EQ(list.Count(), 1);
}

TEST(CheckListModel, OnlyTheUsersCheckMarkEditsAreSignalled)
{
    CheckListModel list;
    list.SetEntries({{QStringLiteral("a"), true}, {QStringLiteral("b"), false}});
    QSignalSpy edited(&list, &CheckListModel::CheckStateEdited);

    // From code: no signal.
    list.SetChecked(0, false);
    list.SetChecked(0, true);
    // Resetting the entries and appending also count as changes from code.
    list.SetEntries({{QStringLiteral("a"), true}, {QStringLiteral("b"), false}});
    list.Append(QStringLiteral("c"));
    EXPECT_EQ(edited.count(), 0);

    // Through a view: the delegate hands the state as an int, tests often as
    // the enum; both count, a value that changes nothing does not.
    struct Case
    {
        int row;
        QVariant value;
        int role;
        bool signalled;
        bool checkedAfter;
    };
    // After the reset, row 0 is checked and row 1 is not. Trace: int Checked on row 1 flips it and
    // signals; the enum Unchecked flips it back and signals; int Unchecked again changes nothing
    // and stays silent; Checked on the already checked row 0 is silent; DisplayRole is ignored.
    const Case cases[] = {
        {1, QVariant(int(Qt::Checked)), Qt::CheckStateRole, true, true},
        {1, QVariant::fromValue(Qt::Unchecked), Qt::CheckStateRole, true, false},
        {1, QVariant(int(Qt::Unchecked)), Qt::CheckStateRole, false, false},
        {0, QVariant::fromValue(Qt::Checked), Qt::CheckStateRole, false, true},
        {0, QVariant(int(Qt::Unchecked)), Qt::DisplayRole, false, true},
    };
    for (const Case& c : cases) {
        edited.clear();
        list.setData(list.index(c.row), c.value, c.role);
        EXPECT_EQ(edited.count(), c.signalled ? 1 : 0) << c.row << " " << c.role;
        if (c.signalled) {
            // The signal's first argument is the row whose mark changed.
            EXPECT_EQ(edited.at(0).at(0).toInt(), c.row);
        }
        EXPECT_EQ(list.Checked(c.row), c.checkedAfter);
    }
}

TEST(CheckListModel, ToolTipShowsTheCharactersNotMarkup)
{
    struct Case
    {
        QString text;
        QString shown; // between the opening and the closing tags
    };
    const Case cases[] = {
        {QStringLiteral("<img src=/etc/hostname>x.tmp"),
         QStringLiteral("&lt;img src=/etc/hostname&gt;x.tmp")},
        {QStringLiteral("/a & \"b\""), QStringLiteral("/a &amp; &quot;b&quot;")},
        {QStringLiteral("two  blanks"), QStringLiteral("two  blanks")},
        {QStringLiteral("a\r\nb\rc\nd"), QStringLiteral("a\nb\nc\nd")},
    };
    CheckListModel list;
    for (const Case& c : cases) {
        list.SetEntries({{c.text, true}});
        const QString tip = list.data(list.index(0), Qt::ToolTipRole).toString();
        // The cases show that the tooltip escapes <, >, & and double quotes, turns \r\n and a lone
        // \r into \n, and keeps runs of blanks through white-space:pre.
        EXPECT_EQ(tip, QStringLiteral("<qt><p style=\"white-space:pre\">") + c.shown +
                           QStringLiteral("</p></qt>"))
            << qPrintable(c.text);
        EXPECT_EQ(list.data(list.index(0), Qt::DisplayRole).toString(), c.text)
            << "the list itself shows plain text";
    }
    // An empty entry gets no tooltip at all, not an empty paragraph.
    list.SetEntries({{QString(), true}});
    EXPECT_EQ(list.data(list.index(0), Qt::ToolTipRole).toString(), QString());
}

} // namespace
