/*
 * Shows, in a non-modal dialog, the entries a run would remove now, as they arrive from a
 * TPreviewCollector worker. Its batches go into model_, and a single-shot timer merges them into
 * the sorted list twice a second. A second timer delays the path search until typing pauses. The
 * two context actions pass a new exception to the main window through OnNeverRemove; if it is
 * added, the matching rows leave the list. Every close, including the one before OnRun, goes
 * through done, which discards the collection and empties the model.
 */
#include "shell/PreviewForm.h"

#include "engine/Conditions.h"
#include "platform/FileOps.h"
#include "shell/Dialogs.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace pgm::shell {
namespace {

const QString kCaption = QStringLiteral("Vorschau");

} // namespace

QString NamePattern(const QByteArray& name)
{
    // Bytes that are not UTF-8 stay replacement characters, which the
    // matcher compares them as: the pattern still keeps this entry.
    QString pattern = platform::PathText(name);
    // The mask language has no escape: a '*' of the name would keep every
    // name, where '?' keeps only names that differ in that one place.
    pattern.replace(u'*', u'?');
    return pattern;
}

// model_ and collector_ are members with this dialog as parent; the collector's callbacks are set
// below, before any Collect.
TPreviewForm::TPreviewForm(Dialogs& dialogs, QWidget* parent)
    : QDialog(parent), dialogs_(dialogs), model_(this), collector_(this)
{
    setWindowTitle(kCaption);
    setModal(false);

    SearchEdit = new QLineEdit(this);
    SearchEdit->setPlaceholderText(QStringLiteral("Suchen im Pfad …"));
    SearchEdit->setClearButtonEnabled(true);
    // A million paths are not searched at every key stroke.
    searchTimer_.setSingleShot(true);
    // Each key stroke restarts the single-shot timer, so the search runs 250 ms after the last
    // key; Return searches at once.
    searchTimer_.setInterval(250);
    connect(SearchEdit, &QLineEdit::textChanged, this, [this] { searchTimer_.start(); });
    connect(SearchEdit, &QLineEdit::returnPressed, this, [this] { SearchEditChange(); });
    connect(&searchTimer_, &QTimer::timeout, this, [this] { SearchEditChange(); });
    // A sorted list takes in what arrives twice a second: each merge moves
    // the whole list.
    mergeTimer_.setSingleShot(true);
    // BatchArrived starts this only when it is idle, so while batches arrive the sorted list takes
    // them in at most once per 500 ms.
    mergeTimer_.setInterval(500);
    connect(&mergeTimer_, &QTimer::timeout, this, [this] {
        model_.MergePending();
        ShowState();
    });

    // Both labels may show folder names: never rich text.
    StateLabel = new QLabel(this);
    StateLabel->setTextFormat(Qt::PlainText);
    StateLabel->setWordWrap(true);
    CountLabel = new QLabel(this);
    CountLabel->setTextFormat(Qt::PlainText);

    List = new QTableView(this);
    List->setModel(&model_);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setWordWrap(false);
    List->setTextElideMode(Qt::ElideMiddle);
    List->setAlternatingRowColors(true);
    // Nothing that measures every row: fixed heights, widths not from content.
    List->verticalHeader()->hide();
    List->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A fixed height from the font, so no row is measured to lay out the list.
    List->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    QHeaderView* header = List->horizontalHeader();
    header->setSectionResizeMode(TPreviewModel::PathColumn, QHeaderView::Stretch);
    header->resizeSection(TPreviewModel::SizeColumn, 90);
    header->resizeSection(TPreviewModel::AgeColumn, 100);
    // Unsorted at first (the walk's order); a third click returns to it.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setSortIndicatorClearable(true);
    List->setSortingEnabled(true);

    NeverRemoveNameAction = new QAction(QStringLiteral("Nie entfernen (dieser Name)"), List);
    NeverRemoveFolderAction = new QAction(QStringLiteral("Nie entfernen (dieser Ordner)"), List);
    NeverRemoveNameAction->setToolTip(
        QStringLiteral("Der Name wird eine Ausnahme: Einträge dieses Namens werden nie entfernt."));
    NeverRemoveFolderAction->setToolTip(
        QStringLiteral("Der Ordner wird eine Ausnahme: nichts darin wird je entfernt."));
    List->addAction(NeverRemoveNameAction);
    List->addAction(NeverRemoveFolderAction);
    // A right click offers the two actions; each acts on the list's current row.
    List->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(NeverRemoveNameAction, &QAction::triggered, this, [this] { NeverRemoveNameClick(); });
    connect(NeverRemoveFolderAction, &QAction::triggered, this,
            [this] { NeverRemoveFolderClick(); });

    RunButton = new QPushButton(QStringLiteral("Jetzt ausführen"), this);
    RunButton->setToolTip(QStringLiteral("Schließt die Vorschau und startet einen Lauf"));
    CancelButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelButton->setToolTip(QStringLiteral("Beendet das Sammeln; die Liste bleibt unvollständig"));
    CancelButton->setEnabled(false);
    CloseButton = new QPushButton(QStringLiteral("Schließen"), this);
    // Without auto-default, Return in the search field searches and presses no button of the
    // dialog.
    for (QPushButton* button : {RunButton, CancelButton, CloseButton})
        button->setAutoDefault(false);
    connect(RunButton, &QPushButton::clicked, this, [this] { RunButtonClick(); });
    connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
    // Through reject, Close reaches done, which clears the collection and the list.
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::reject);

    // The collector calls both on the GUI thread from its event queue, so they may touch the model
    // and widgets.
    collector_.OnBatch = [this](const PreviewBatch& batch) {
        BatchArrived(batch);
    };
    collector_.OnFinished = [this](bool cancelled) {
        Finished(cancelled);
    };

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(RunButton);
    buttons->addWidget(CancelButton);
    buttons->addStretch(1);
    buttons->addWidget(CloseButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SearchEdit);
    layout->addWidget(StateLabel);
    layout->addWidget(List, 1);
    layout->addWidget(CountLabel);
    layout->addLayout(buttons);
    resize(760, 520);
    ShowState();
}

// The collector is started first so that the model is cleared against the new start time; its
// reports can only arrive through the event queue, after this returns.
void TPreviewForm::Collect(PreviewRequest request)
{
    notes_.clear();
    cancelled_ = false;
    collector_.Start(std::move(request));
    // Reports come through the event queue, after this.
    model_.Clear(collector_.StartNs());
    CancelButton->setEnabled(true);
    ShowState();
}

// While a run works, the Run button is disabled and RunButtonClick ignores the click.
void TPreviewForm::SetRunning(bool running)
{
    running_ = running;
    RunButton->setEnabled(!running);
}

// Notes gather across batches and are cleared only by Collect or done.
void TPreviewForm::BatchArrived(const PreviewBatch& batch)
{
    model_.Append(batch);
    if (model_.HasPending() && !mergeTimer_.isActive())
        mergeTimer_.start();
    notes_ += batch.notes;
    ShowState();
}

// Stops the timer and merges what is still waiting, so the finished list is complete at once.
void TPreviewForm::Finished(bool cancelled)
{
    cancelled_ = cancelled;
    mergeTimer_.stop();
    model_.MergePending();
    CancelButton->setEnabled(false);
    ShowState();
}

// The totals cover the whole collection; while a search is active, the number of shown rows
// follows, for example "1.200 …, 3 MB (angezeigt: 40)".
QString TPreviewForm::CountText() const
{
    QString text = TPreviewModel::CountText(model_.TotalCount()) + QStringLiteral(", ") +
                   TPreviewModel::SizeText(model_.TotalBytes());
    if (!model_.Search().isEmpty())
        text += QStringLiteral(" (angezeigt: %1)").arg(TPreviewModel::CountText(model_.rowCount()));
    return text;
}

void TPreviewForm::ShowState()
{
    QString state;
    // Collecting takes precedence over cancelled, which takes precedence over finished; each note
    // is added on a line of its own.
    if (collector_.Running())
        state = QStringLiteral("Sammle … %1 gefunden")
                    .arg(TPreviewModel::CountText(model_.TotalCount()));
    else if (cancelled_)
        state = QStringLiteral("Abgebrochen: die Liste ist unvollständig.");
    else
        state = QStringLiteral("Diese Dateien würde ein Lauf jetzt entfernen.");
    for (const QString& note : notes_)
        state += u'\n' + TPreviewModel::DisplayText(note);
    StateLabel->setText(state);
    CountLabel->setText(CountText());
}

void TPreviewForm::SearchEditChange()
{
    searchTimer_.stop();
    model_.SetSearch(SearchEdit->text());
    ShowState();
}

void TPreviewForm::RunButtonClick()
{
    if (running_)
        return;
    // The preview closes, and its collection is discarded, before the run starts.
    done(QDialog::Accepted);
    if (OnRun)
        OnRun();
}

void TPreviewForm::CancelButtonClick()
{
    collector_.Cancel();
}

// Every close passes here: Close, Escape and Run. Discard raises the generation, so reports still
// queued are dropped and the dialog takes no more of them.
void TPreviewForm::done(int result)
{
    // A closed preview neither collects on nor holds its list in memory.
    collector_.Discard();
    searchTimer_.stop();
    mergeTimer_.stop();
    model_.Clear(0);
    notes_.clear();
    cancelled_ = false;
    CancelButton->setEnabled(false);
    ShowState();
    QDialog::done(result);
}

// False when no handler is set or the handler reports that nothing was added; the callers then
// leave the list as it is.
bool TPreviewForm::AddException(const QString& entry)
{
    return OnNeverRemove && OnNeverRemove(entry);
}

void TPreviewForm::NeverRemoveNameClick()
{
    const QModelIndex current = List->currentIndex();
    if (!current.isValid())
        return;
    const QByteArray name = model_.NameOf(current.row());
    const QString pattern = NamePattern(name);
    // A name that is not a valid exception is refused here, before the main window is asked.
    if (engine::Conditions::CheckException(pattern) != engine::Conditions::ExceptionProblem::None) {
        dialogs_.Error(QStringLiteral("Der Name \"%1\" kann keine Ausnahme sein (er enthält einen "
                                      "Zeilenumbruch). Nehmen Sie stattdessen den Ordner.")
                           .arg(TPreviewModel::DisplayPath(name)),
                       kCaption);
        return;
    }
    if (!AddException(pattern))
        return;
    // Removes the rows the new pattern keeps, so the list still shows only what a run would
    // remove.
    model_.DropPattern(pattern);
    ShowState();
}

void TPreviewForm::NeverRemoveFolderClick()
{
    const QModelIndex current = List->currentIndex();
    if (!current.isValid())
        return;
    const QByteArray folder = model_.FolderOf(current.row());
    const QString text = platform::PathText(folder);
    // A folder exception is found again by its path: one that does not
    // come back to the same bytes would keep nothing.
    if (platform::PathBytes(text) != folder ||
        engine::Conditions::CheckException(text) != engine::Conditions::ExceptionProblem::None) {
        dialogs_.Error(QStringLiteral("Der Ordner \"%1\" kann keine Ausnahme sein: sein Name "
                                      "enthält einen Zeilenumbruch oder Zeichen, die sich nicht "
                                      "als Text speichern lassen.")
                           .arg(TPreviewModel::DisplayPath(folder)),
                       kCaption);
        return;
    }
    if (!AddException(text))
        return;
    // Removes the rows under this folder, which the new exception keeps from now on.
    model_.DropFolder(folder);
    ShowState();
}

} // namespace pgm::shell
