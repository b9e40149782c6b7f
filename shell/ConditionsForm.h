#pragma once

#include "engine/CheckListModel.h"

#include <QDialog>
#include <QString>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace pgm::shell {

class CheckListView;
class Dialogs;

// The conditions every run obeys, as the window keeps them.
struct ConditionValues
{
    int MinAgeMinutes = 0; // 0: none
    int MinSizeKB = 0;     // 0: none
    std::vector<engine::CheckListModel::Entry> Exceptions;

    bool operator==(const ConditionValues&) const = default;
};

// The line under the options that states the conditions in force ("nur
// älter als 30 Tage, ab 1 MB, 2 Ausnahmen"); empty when none is set.
QString ConditionsSummary(const ConditionValues& values);

// "Bedingungen…": the minimum age and size with their units and the list of
// exceptions (a folder or a name pattern each) with check marks. Nothing
// changes until OK, which takes only values that a run can obey.
class TConditionsForm : public QDialog
{
    Q_OBJECT

public:
    TConditionsForm(Dialogs& dialogs, const ConditionValues& values, QWidget* parent = nullptr);

    // What the dialog holds now.
    ConditionValues Values() const;

    QSpinBox* AgeEdit = nullptr;
    QComboBox* AgeUnitBox = nullptr;
    QSpinBox* SizeEdit = nullptr;
    QComboBox* SizeUnitBox = nullptr;
    CheckListView* ExceptionListBox = nullptr;
    QLineEdit* PatternEdit = nullptr;
    QPushButton* AddPatternButton = nullptr;
    QPushButton* AddFolderButton = nullptr;
    QPushButton* DeleteButton = nullptr;
    QPushButton* OkButton = nullptr;

    void AddPatternButtonClick();
    void AddFolderButtonClick();
    void DeleteButtonClick();

private:
    // Adds an exception unless it cannot be one or is there already; says
    // why not.
    void AddException(const QString& entry);
    void AgeUnitChanged();
    void SizeUnitChanged();

    Dialogs& dialogs_;
    engine::CheckListModel exceptions_;
};

} // namespace pgm::shell
