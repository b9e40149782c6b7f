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
    EXPECT_EQ(list.Append(QStringLiteral("/x")), 0);
    EXPECT_EQ(list.Append(QStringLiteral("/x")), 1);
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

    QSignalSpy changed(&list, &CheckListModel::dataChanged);
    EXPECT_TRUE(list.setData(index, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(list.Checked(0));
    EXPECT_EQ(changed.count(), 1);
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
    EXPECT_EQ(list.Count(), 1);
}

} // namespace
