/*
 * Builds the log viewer dialog and drives its loading, filtering and search. Load reads the tail
 * of the file named by the owner's callback into lines_. ShowLines then puts either all lines or
 * only the failure lines into the memo, and the TLogSearch over the memo is refreshed after each
 * replacement. The replacing_ flag marks text the dialog puts into the memo itself, so the memo's
 * change signal treats only the user's typing as an edit. The owner supplies the file name, the
 * pre-load hook, the error sink and the statistics action through std::function members.
 */
#include "logging/viewer/LogViewer.h"

#include "logging/LogFileAccess.h"
#include "logging/viewer/LogFailures.h"
#include "platform/TextFile.h"
#include "widgets/Gradient.h"
#include "widgets/ProgramFont.h"
#include "widgets/Surfaces.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTextCursor>
#include <QVBoxLayout>

namespace pgm::logging {

TfLog::TfLog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Valdrion Logbrowser"));
    const QFont font = widgets::ProgramFont();
    setFont(font);
    resize(859, 617);
    auto* background = new widgets::TGradient(this);
    background->SetStyle(widgets::TGradient::grVertical);
    widgets::FollowPalette(*background);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Tab leaves the memo: a tab typed into a log is never saved anyway.
    Memo1->setTabChangesFocus(true);
    // search_ is a member, so it is destroyed before the QDialog base deletes the child widgets;
    // the memo it points at outlives it.
    search_ = std::make_unique<TLogSearch>(Memo1);

    SearchEdit = new QLineEdit(this);
    SearchEdit->setPlaceholderText(QStringLiteral("Suchen…"));
    SearchEdit->setAccessibleName(QStringLiteral("Suchen"));
    SearchEdit->setToolTip(QStringLiteral(
        "Strg+F: Suchen; Eingabetaste: nächster Treffer, Umschalt+Eingabetaste: voriger Treffer"));
    SearchEdit->setClearButtonEnabled(true);
    SearchEdit->setMinimumWidth(120);
    SearchEdit->setMaximumWidth(320);
    // This filter is what lets eventFilter take Enter away from the line edit.
    SearchEdit->installEventFilter(this);
    TrefferLabel = new QLabel(this);
    TrefferLabel->setTextFormat(Qt::PlainText);
    TrefferLabel->setMinimumWidth(
        TrefferLabel->fontMetrics().horizontalAdvance(QStringLiteral("999 von 999 Treffern")));
    FehlerCheckBox = new QCheckBox(QStringLiteral("&Nur Fehler anzeigen"), this);

    QFont bold = font;
    bold.setBold(true);
    BitBtn1 = new QPushButton(QStringLiteral("&Fenster schließen"), this);
    BitBtn2 = new QPushButton(QStringLiteral("&Aktualisieren"), this);
    StatistikButton = new QPushButton(QStringLiteral("&Statistik…"), this);
    // Stays hidden until showEvent finds OnStatistics set.
    StatistikButton->setVisible(false);
    for (QPushButton* button : {BitBtn1, BitBtn2, StatistikButton}) {
        button->setFont(bold);
        // Without auto-default, a focused button does not become the dialog's default button for
        // Enter.
        button->setAutoDefault(false);
    }
    // 219 wide where there is room (maximised, always); narrower only when
    // the window is made small, so that the row still fits.
    for (QPushButton* button : {BitBtn1, BitBtn2}) {
        button->setMaximumWidth(219);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    for (QPushButton* button : {BitBtn1, BitBtn2, StatistikButton})
        button->setMinimumHeight(25);
    connect(BitBtn1, &QPushButton::clicked, this, &TfLog::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfLog::BitBtn2Click);
    connect(StatistikButton, &QPushButton::clicked, this, &TfLog::StatistikButtonClick);
    connect(FehlerCheckBox, &QCheckBox::toggled, this, &TfLog::FehlerCheckBoxClick);
    connect(SearchEdit, &QLineEdit::textChanged, this, &TfLog::SearchEditChange);
    connect(Memo1, &QPlainTextEdit::textChanged, this, [this] {
        // Only user edits reach the search here. Load and ShowLines set replacing_ around their
        // own clear and setPlainText calls, which emit textChanged too.
        if (!replacing_) {
            search_->TextEdited();
            ShowSearchState();
        }
    });
    auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), this);
    connect(find, &QShortcut::activated, this, &TfLog::FindShortcut);

    // The memo fills the window; the search and the buttons share the row
    // below it, the buttons at the right.
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(SearchEdit, 2);
    row->addWidget(TrefferLabel);
    row->addWidget(FehlerCheckBox);
    row->addStretch(1);
    row->addWidget(StatistikButton);
    row->addWidget(BitBtn2, 2);
    row->addSpacing(5);
    row->addWidget(BitBtn1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 9, 15);
    layout->setSpacing(8);
    layout->addWidget(Memo1, 1);
    layout->addLayout(row);

    setTabOrder(Memo1, SearchEdit);
    setTabOrder(SearchEdit, FehlerCheckBox);
    setTabOrder(FehlerCheckBox, StatistikButton);
    setTabOrder(StatistikButton, BitBtn2);
    setTabOrder(BitBtn2, BitBtn1);
    Memo1->setFocus();
}

TfLog::~TfLog() = default;

void TfLog::showEvent(QShowEvent* event)
{
    StatistikButton->setVisible(static_cast<bool>(OnStatistics));
    // The window is maximised and the file reloaded on every show, so a reopened viewer shows the
    // current log.
    setWindowState(windowState() | Qt::WindowMaximized);
    QDialog::showEvent(event);
    Load();
}

bool TfLog::eventFilter(QObject* watched, QEvent* event)
{
    // Enter steps through the matches; it must not reach the dialog, which
    // would take it for its default button.
    if (watched == SearchEdit && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // Shift+Enter steps backwards through the matches.
            SearchEditKeyEnter(key->modifiers() & Qt::ShiftModifier);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TfLog::Load()
{
    // clear emits textChanged, and replacing_ keeps that signal from counting as an edit.
    replacing_ = true;
    Memo1->clear();
    replacing_ = false;
    lines_.clear();
    haveFile_ = false;
    if (BeforeLoad)
        BeforeLoad();
    // The name is asked for anew on each load. An empty name or a missing file leaves haveFile_
    // false, so ShowLines shows the placeholder text.
    const QString fileName = LogFileName ? LogFileName() : QString();
    if (!fileName.isEmpty() && QFile::exists(fileName)) {
        // Only the end of a huge file: its newest lines are what one looks for.
        TLogReader reader;
        TLogChunk chunk;
        // On a failed open or read the memo stays empty. The search is refreshed over that empty
        // text so no stale matches stay marked, and the reason goes to OnError if one is set.
        if (!reader.Open(fileName) || !reader.ReadTail(0, ReadBound, chunk)) {
            search_->Refresh(true);
            ShowSearchState();
            if (OnError)
                OnError(reader.Error());
            return;
        }
        // lines_ keeps the whole tail, so the failure filter can be switched without reading the
        // file again.
        lines_ = platform::SplitLines(chunk.text);
        haveFile_ = true;
    }
    ShowLines();
    // Refresh(true) keeps the current match number across a reload.
    search_->Refresh(true);
    ShowSearchState();
}

void TfLog::ShowLines()
{
    replacing_ = true;
    if (!haveFile_)
        Memo1->setPlainText(QStringLiteral("Es wurde noch keine Logdatei geschrieben!"));
    else if (FehlerCheckBox->isChecked())
        Memo1->setPlainText(FailureLines(lines_).join(u'\n'));
    else
        Memo1->setPlainText(lines_.join(u'\n'));
    replacing_ = false;
    // Moving the cursor and the scroll bar to the end shows the newest lines. A search Refresh
    // that follows may move the cursor to the current match instead.
    Memo1->moveCursor(QTextCursor::End);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TfLog::ShowSearchState()
{
    TrefferLabel->setText(search_->StatusText());
}

void TfLog::BitBtn2Click()
{
    // The wait cursor covers the reload and is restored right after Load returns.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Load();
    QApplication::restoreOverrideCursor();
}

void TfLog::BitBtn1Click()
{
    close();
}

void TfLog::StatistikButtonClick()
{
    if (OnStatistics)
        OnStatistics();
}

void TfLog::FehlerCheckBoxClick()
{
    ShowLines();
    // The filter changed which lines are shown, so match numbers no longer correspond. SetPattern
    // chooses again from the cursor, and since ShowLines left the cursor at the end, that is the
    // first match.
    search_->Refresh(false);
    ShowSearchState();
}

void TfLog::SearchEditChange()
{
    // Each change of the search text searches the memo's whole text again.
    search_->SetPattern(SearchEdit->text());
    ShowSearchState();
}

void TfLog::SearchEditKeyEnter(bool backwards)
{
    if (backwards)
        search_->Previous();
    else
        search_->Next();
    ShowSearchState();
}

void TfLog::FindShortcut()
{
    SearchEdit->setFocus(Qt::ShortcutFocusReason);
    // Selecting the old text lets typing replace it with a new search.
    SearchEdit->selectAll();
}

} // namespace pgm::logging
