// The conditions dialog and the line that states the conditions in force.
#include "tests/shell/MainFormFixture.h"

#include "shell/ConditionsForm.h"
#include "shell/MainForm.h"
#include "tests/shell/FakeDialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <climits>

namespace {

using namespace pgm;
using shell::ConditionValues;
using test::MainFormTest;

// Each row is {minimum age in minutes, minimum size in KB, exception entries} and the text
// expected for it. Age and size are given in the largest unit that divides them whole: 90 minutes
// is not a whole number of hours, so it stays 90 minutes; 120 becomes 2 hours; 43200 = 30*24*60
// becomes 30 days. Likewise 1536 KB stays in KB, and 2*1024*1024 KB becomes 2 GB. The expected
// texts are the program's German wording.
TEST(ConditionsSummary, StatesWhatIsSetInTheLargestWholeUnit)
{
    // Two of the three entries are checked. The third row expects "2 Ausnahmen", and the row with
    // the single unchecked "x" expects an empty text, so only checked exceptions are counted.
    const std::vector<engine::CheckListModel::Entry> two = {
        {QStringLiteral("*.part"), true},
        {QStringLiteral("/home/a/keep"), true},
        {QStringLiteral("*.crdownload"), false}};
    struct Case
    {
        ConditionValues Values;
        const char* Expected;
    } cases[] = {
        {{0, 0, {}}, ""},
        {{0, 0, {{QStringLiteral("x"), false}}}, ""},
        {{30 * 24 * 60, 1024, two}, "nur älter als 30 Tage, ab 1 MB, 2 Ausnahmen"},
        {{1, 0, {}}, "nur älter als 1 Minute"},
        {{90, 0, {}}, "nur älter als 90 Minuten"},
        {{120, 0, {}}, "nur älter als 2 Stunden"},
        {{24 * 60, 0, {}}, "nur älter als 1 Tag"},
        {{0, 1536, {}}, "ab 1536 KB"},
        {{0, 2 * 1024 * 1024, {{QStringLiteral("a"), true}}}, "ab 2 GB, 1 Ausnahme"},
    };
    // Streaming the expected text into the failure message shows which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(shell::ConditionsSummary(c.Values), QString::fromUtf8(c.Expected)) << c.Expected;
}

// ExecConditions stands in for running the dialog modally. The lambda fills the controls, and its
// return value plays the part of OK (true) or Cancel (false).
TEST_F(MainFormTest, TheConditionsDialogStoresWhatItHoldsOnOkOnly)
{
    shell::TMainForm& f = Form();
    EXPECT_EQ(f.ConditionsLabel->text(), QString());
    // This queued answer is consumed by AddFolderButtonClick inside the dialog, which puts
    // /srv/keep after *.part.
    dialogs.folders.push_back(QStringLiteral("/srv/keep"));
    f.ExecConditions = [&](shell::TConditionsForm& dialog) {
        dialog.AgeEdit->setValue(30);
        dialog.AgeUnitBox->setCurrentIndex(2); // Tage
        dialog.SizeEdit->setValue(1);
        dialog.SizeUnitBox->setCurrentIndex(1); // MB
        dialog.PatternEdit->setText(QStringLiteral("*.part"));
        dialog.AddPatternButtonClick();
        // A pattern that is accepted clears the edit field, ready for the next one.
        EXPECT_TRUE(dialog.PatternEdit->text().isEmpty());
        // Not a pattern, and a pattern already there: said, not added.
        for (const char* refused : {"sub/*.part", "*.part", ""}) {
            dialog.PatternEdit->setText(QString::fromLatin1(refused));
            dialog.AddPatternButtonClick();
        }
        dialog.AddFolderButtonClick();
        return true;
    };
    f.ConditionsButtonClick();

    // Only records that start with "error|" are counted; the full record list is printed on
    // failure.
    EXPECT_EQ(dialogs.shown.filter(QStringLiteral("error|")).size(), 3)
        << qPrintable(dialogs.shown.join(u'\n'));
    // 30 in the days unit is stored as 43200 minutes, and 1 in the MB unit as 1024 KB.
    EXPECT_EQ(f.MinAgeMinutes, 30 * 24 * 60);
    EXPECT_EQ(f.MinSizeKB, 1024);
    ASSERT_EQ(f.ExceptionList.Count(), 2);
    EXPECT_EQ(f.ExceptionList.Text(0), QStringLiteral("*.part"));
    EXPECT_EQ(f.ExceptionList.Text(1), QStringLiteral("/srv/keep"));
    EXPECT_EQ(f.ConditionsLabel->text(),
              QStringLiteral("nur älter als 30 Tage, ab 1 MB, 2 Ausnahmen"));
    // The settings file uses CRLF line ends. Exceptions.ini holds only the entry texts, one per
    // line, in list order.
    EXPECT_TRUE(Bytes(Data("pgm-settings.ini")).contains("MinAgeMinutes=43200\r\n"));
    EXPECT_TRUE(Bytes(Data("pgm-settings.ini")).contains("MinSizeKB=1024\r\n"));
    EXPECT_EQ(Bytes(Data("Exceptions.ini")), QByteArray("*.part\r\n/srv/keep\r\n"));

    // Opened again it shows the stored units; Cancel keeps everything.
    const QByteArray settings = Bytes(Data("pgm-settings.ini"));
    // The dialog is reopened from the stored values in their largest whole unit. The lambda then
    // edits the age, deletes the first exception and returns false.
    f.ExecConditions = [&](shell::TConditionsForm& dialog) {
        EXPECT_EQ(dialog.AgeEdit->value(), 30);
        EXPECT_EQ(dialog.AgeUnitBox->currentText(), QStringLiteral("Tage"));
        EXPECT_EQ(dialog.SizeEdit->value(), 1);
        EXPECT_EQ(dialog.SizeUnitBox->currentText(), QStringLiteral("MB"));
        dialog.AgeEdit->setValue(0);
        dialog.ExceptionListBox->setCurrentIndex(dialog.ExceptionListBox->model()->index(0, 0));
        dialog.DeleteButtonClick();
        return false;
    };
    f.ConditionsButtonClick();
    // After Cancel the form keeps its values, and the settings file is byte for byte what it was,
    // so nothing was written.
    EXPECT_EQ(f.MinAgeMinutes, 30 * 24 * 60);
    EXPECT_EQ(f.ExceptionList.Count(), 2);
    EXPECT_EQ(Bytes(Data("pgm-settings.ini")), settings);
}

// Units 0 to 2 are tried with INT_MAX typed in. If the conversion into minutes or KB wrapped round
// to a negative or small number, the check against INT_MAX / 2 would fail.
TEST_F(MainFormTest, TheLargestNumberOfEveryUnitStillFits)
{
    shell::TMainForm& f = Form();
    f.ExecConditions = [](shell::TConditionsForm& dialog) {
        for (int unit = 0; unit < 3; ++unit) {
            dialog.AgeUnitBox->setCurrentIndex(unit);
            dialog.AgeEdit->setValue(INT_MAX);
            dialog.SizeUnitBox->setCurrentIndex(unit);
            dialog.SizeEdit->setValue(INT_MAX);
            const ConditionValues values = dialog.Values();
            EXPECT_GT(values.MinAgeMinutes, INT_MAX / 2) << unit;
            EXPECT_GT(values.MinSizeKB, INT_MAX / 2) << unit;
        }
        return true;
    };
    f.ConditionsButtonClick();
    // The values kept after OK stay positive.
    EXPECT_GT(f.MinAgeMinutes, 0);
    EXPECT_GT(f.MinSizeKB, 0);
}

} // namespace
