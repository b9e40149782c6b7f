/*
 * Edits the minimum age and size and the exception list that every run obeys, and
 * ConditionsSummary turns the same values into one line of text. The dialog copies the given
 * exceptions into its own check-list model and shows each limit as a spin box beside a unit box.
 * SetUnit shows a stored amount in the largest unit that divides it and caps the spin box so that
 * number times factor still fits an int. Values multiplies back into minutes and KB and returns
 * the model's entries. Every new exception passes through AddException, which checks it with
 * engine::Conditions and refuses exact duplicates.
 */
#include "shell/ConditionsForm.h"

#include "engine/Conditions.h"
#include "shell/CheckListView.h"
#include "shell/Dialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <array>
#include <climits>

namespace pgm::shell {

namespace {

const QString kCaption = QStringLiteral("Bedingungen");

// A unit of the age (in minutes) or of the size (in KB), with the largest
// number that still fits the stored whole number.
struct Unit
{
    // The plural form: it fills the unit box and follows every count other than 1.
    const char* name;
    const char* one; // the name after the number 1
    // How many minutes or KB one of this unit holds; INT_MAX divided by it bounds the spin box.
    int factor;
};
// The order here is the unit box's order: row adds the names in it, and Values indexes this array
// with the box's current index.
constexpr std::array<Unit, 3> kAgeUnits{
    {{"Minuten", "Minute", 1}, {"Stunden", "Stunde", 60}, {"Tage", "Tag", 24 * 60}}};
constexpr std::array<Unit, 3> kSizeUnits{
    {{"KB", "KB", 1}, {"MB", "MB", 1024}, {"GB", "GB", 1024 * 1024}}};

// The largest unit that divides the stored amount, so that 43200 minutes
// show as 30 days and 1536 KB stay 1536 KB.
int BestUnit(int amount, const std::array<Unit, 3>& units)
{
    // Runs from the largest unit down to index 1, so index 0 is the fallback. For example, 120
    // minutes gives 120 % 1440 != 0, then 120 % 60 == 0, so the result is 1 (2 Stunden). An amount
    // of 0 or less always stays in the first unit.
    for (int i = static_cast<int>(units.size()) - 1; i > 0; --i)
        if (amount > 0 && amount % units[i].factor == 0)
            return i;
    return 0;
}

// Uses the singular after exactly 1: 1440 minutes gives "1 Tag" and 2880 gives "2 Tage".
QString Amount(int amount, const std::array<Unit, 3>& units)
{
    const Unit& unit = units[BestUnit(amount, units)];
    const int count = amount / unit.factor;
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? unit.one : unit.name);
}

// The maximum is set before the value because QSpinBox clamps a value to its range. With the
// default maximum of 99, 150 minutes (not a whole number of hours) would show as 99.
void SetUnit(QSpinBox* edit, QComboBox* box, int amount, const std::array<Unit, 3>& units)
{
    const int unit = BestUnit(amount, units);
    box->setCurrentIndex(unit);
    edit->setMaximum(INT_MAX / units[unit].factor);
    edit->setValue(amount / units[unit].factor);
}

} // namespace

// Parts appear in a fixed order (age, size, exceptions) and are joined with ", "; with none of
// them set the result is empty.
QString ConditionsSummary(const ConditionValues& values)
{
    QStringList parts;
    if (values.MinAgeMinutes > 0)
        parts << QStringLiteral("nur älter als ") + Amount(values.MinAgeMinutes, kAgeUnits);
    if (values.MinSizeKB > 0)
        parts << QStringLiteral("ab ") + Amount(values.MinSizeKB, kSizeUnits);
    // Only checked exceptions are counted; unchecked ones leave the summary unchanged.
    int exceptions = 0;
    for (const auto& entry : values.Exceptions)
        exceptions += entry.checked ? 1 : 0;
    if (exceptions > 0)
        parts << (exceptions == 1 ? QStringLiteral("1 Ausnahme")
                                  : QStringLiteral("%1 Ausnahmen").arg(exceptions));
    return parts.join(QStringLiteral(", "));
}

TConditionsForm::TConditionsForm(Dialogs& dialogs, const ConditionValues& values, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs)
{
    setWindowTitle(kCaption);
    // The dialog edits its own copy; the caller's vector is untouched until it reads Values.
    exceptions_.SetEntries(values.Exceptions);

    auto* limits = new QGridLayout;
    // Builds one grid row and hands the new spin box and unit box back through the reference
    // parameters, so AgeEdit and its partners exist before SetUnit and the connects use them.
    const auto row = [&](int at, const QString& text, QSpinBox*& edit, QComboBox*& box,
                         const std::array<Unit, 3>& units, const QString& tip) {
        auto* label = new QLabel(text, this);
        edit = new QSpinBox(this);
        edit->setToolTip(tip);
        label->setBuddy(edit);
        box = new QComboBox(this);
        for (const Unit& unit : units)
            box->addItem(QString::fromUtf8(unit.name));
        box->setToolTip(tip);
        limits->addWidget(label, at, 0);
        limits->addWidget(edit, at, 1);
        limits->addWidget(box, at, 2);
    };
    row(0, QStringLiteral("Nur entfernen, wenn &älter als:"), AgeEdit, AgeUnitBox, kAgeUnits,
        QStringLiteral("0 = ohne Mindestalter. Das Alter zählt ab der letzten Änderung, dem "
                       "Kopieren oder Verschieben in den Ordner."));
    row(1, QStringLiteral("Nur entfernen, wenn &mindestens:"), SizeEdit, SizeUnitBox, kSizeUnits,
        QStringLiteral("0 = ohne Mindestgröße."));
    // SetUnit runs before the connects below, so choosing the starting unit does not call the
    // change handlers; SetUnit sets the bound itself.
    SetUnit(AgeEdit, AgeUnitBox, values.MinAgeMinutes, kAgeUnits);
    SetUnit(SizeEdit, SizeUnitBox, values.MinSizeKB, kSizeUnits);
    connect(AgeUnitBox, &QComboBox::currentIndexChanged, this, [this] { AgeUnitChanged(); });
    connect(SizeUnitBox, &QComboBox::currentIndexChanged, this, [this] { SizeUnitChanged(); });

    auto* group = new QGroupBox(QStringLiteral("Ausnahmen (werden nie entfernt)"), this);
    ExceptionListBox = new CheckListView(group);
    ExceptionListBox->setModel(&exceptions_);
    ExceptionListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ExceptionListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
    PatternEdit = new QLineEdit(group);
    PatternEdit->setPlaceholderText(QStringLiteral("Muster, z. B. *.part"));
    PatternEdit->setToolTip(
        QStringLiteral("Ein Name mit * und ?, ohne /: passende Einträge werden nie entfernt."));
    AddPatternButton = new QPushButton(QStringLiteral("Muster hinzufügen"), group);
    AddFolderButton = new QPushButton(QStringLiteral("Ordner hinzufügen…"), group);
    AddFolderButton->setToolTip(
        QStringLiteral("Ein Ordner, der nie betreten wird: nichts darin wird entfernt."));
    DeleteButton = new QPushButton(QStringLiteral("Löschen"), group);
    DeleteButton->setToolTip(QStringLiteral("Löscht die selektierte Ausnahme"));
    connect(AddPatternButton, &QPushButton::clicked, this, [this] { AddPatternButtonClick(); });
    connect(PatternEdit, &QLineEdit::returnPressed, this, [this] { AddPatternButtonClick(); });
    connect(AddFolderButton, &QPushButton::clicked, this, [this] { AddFolderButtonClick(); });
    connect(DeleteButton, &QPushButton::clicked, this, [this] { DeleteButtonClick(); });
    auto* patternRow = new QHBoxLayout;
    patternRow->addWidget(PatternEdit, 1);
    patternRow->addWidget(AddPatternButton);
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addWidget(AddFolderButton);
    buttonRow->addStretch(1);
    buttonRow->addWidget(DeleteButton);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(ExceptionListBox, 1);
    groupLayout->addLayout(patternRow);
    groupLayout->addLayout(buttonRow);

    auto* buttons = new QDialogButtonBox(this);
    // OK is neither the default nor an auto-default button, so Return in the pattern field only
    // adds the pattern and does not also accept the dialog.
    OkButton = buttons->addButton(QStringLiteral("&OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    OkButton->setDefault(false);
    OkButton->setAutoDefault(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(limits);
    layout->addWidget(group, 1);
    layout->addWidget(buttons);
    resize(420, 380);
}

ConditionValues TConditionsForm::Values() const
{
    ConditionValues values;
    // The product fits because the spin box's maximum is INT_MAX / factor. In days the maximum is
    // 1491308, and 1491308 * 1440 = 2147483520, which fits.
    values.MinAgeMinutes = AgeEdit->value() * kAgeUnits[AgeUnitBox->currentIndex()].factor;
    values.MinSizeKB = SizeEdit->value() * kSizeUnits[SizeUnitBox->currentIndex()].factor;
    values.Exceptions = exceptions_.Entries();
    return values;
}

// Switching units keeps the number: 5 Minuten become 5 Stunden, that is 300 minutes. A number
// above the new bound is clamped by the spin box, for example 2000000 down to 1491308 in days.
void TConditionsForm::AgeUnitChanged()
{
    // The number stays; only its bound follows the unit, so the product
    // always fits.
    AgeEdit->setMaximum(INT_MAX / kAgeUnits[AgeUnitBox->currentIndex()].factor);
}

// Same rule for the size; in GB the bound is 2047, since 2048 GB would exceed INT_MAX KB.
void TConditionsForm::SizeUnitChanged()
{
    SizeEdit->setMaximum(INT_MAX / kSizeUnits[SizeUnitBox->currentIndex()].factor);
}

// The check runs before the duplicate test, and duplicates are compared exactly, so "*.Part" and
// "*.part" are both accepted. The new row is selected so that Delete acts on it.
void TConditionsForm::AddException(const QString& entry)
{
    const auto problem = engine::Conditions::CheckException(entry);
    if (problem != engine::Conditions::ExceptionProblem::None) {
        dialogs_.Error(engine::ExceptionProblemText(problem, entry), kCaption);
        return;
    }
    for (const auto& existing : exceptions_.Entries())
        if (existing.text == entry) {
            dialogs_.Error(QStringLiteral("Diese Ausnahme ist schon in der Liste."), kCaption);
            return;
        }
    const int row = exceptions_.Append(entry);
    ExceptionListBox->setCurrentIndex(exceptions_.index(row));
}

// Append puts the new entry last, so a last entry equal to the typed text clears the field; a
// pattern refused by the check stays in the field to be corrected.
void TConditionsForm::AddPatternButtonClick()
{
    const QString pattern = PatternEdit->text();
    AddException(pattern);
    if (!exceptions_.Entries().empty() && exceptions_.Entries().back().text == pattern)
        PatternEdit->clear();
}

// A cancelled chooser adds nothing; a chosen folder goes through the same checks as a pattern.
void TConditionsForm::AddFolderButtonClick()
{
    if (const auto folder = dialogs_.ChooseFolder(QStringLiteral("Ordner, der nie betreten wird"),
                                                  QDir::homePath()))
        AddException(*folder);
}

// Without a selection nothing happens and no message is shown; a selected exception is removed
// without a question.
void TConditionsForm::DeleteButtonClick()
{
    const QModelIndex current = ExceptionListBox->currentIndex();
    if (!current.isValid())
        return;
    exceptions_.Delete(current.row());
}

} // namespace pgm::shell
