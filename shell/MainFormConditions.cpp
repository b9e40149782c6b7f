// The conditions every run obeys, as the window shows and changes them.
#include "shell/ConditionsForm.h"
#include "shell/MainForm.h"

#include <QLabel>

namespace pgm::shell {

// Compares the dialog's values with the stored ones, so a cancelled dialog, or one confirmed
// without changes, writes no settings and leaves the label as it is; only a real change is stored
// and then shown.
void TMainForm::ConditionsButtonClick()
{
    const ConditionValues before{MinAgeMinutes, MinSizeKB, ExceptionList.Entries()};
    TConditionsForm form(dialogs_, before, this);
    if (!ExecConditions(form))
        return;
    const ConditionValues after = form.Values();
    if (after == before)
        return;
    MinAgeMinutes = after.MinAgeMinutes;
    MinSizeKB = after.MinSizeKB;
    ExceptionList.SetEntries(after.Exceptions);
    WriteSettings();
    ShowConditions();
}

// The label and its tool tip carry the same summary, so text cut off by the label's width can
// still be read whole.
void TMainForm::ShowConditions()
{
    const QString summary = ConditionsSummary({MinAgeMinutes, MinSizeKB, ExceptionList.Entries()});
    ConditionsLabel->setText(summary);
    ConditionsLabel->setToolTip(summary);
}

} // namespace pgm::shell
