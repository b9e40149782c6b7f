/*
 * Keeps a case-insensitive search over a plain-text edit's contents. Find collects the start
 * position of every match into an ascending list, and the current index picks one of those
 * matches. Show paints the matches as extra selections and can move the memo's cursor to the
 * current one. SetPattern, Refresh and TextEdited each run Find again, then choose the current
 * match differently; Next and Previous only move the index. Find must run before Show, since Show
 * reads starts_ and current_ as Find left them.
 */
#include "logging/viewer/LogSearch.h"

#include <QPalette>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace pgm::logging {

TLogSearch::TLogSearch(QPlainTextEdit* memo) : memo_(memo) {}

void TLogSearch::SetPattern(const QString& pattern)
{
    pattern_ = pattern;
    Find();
    if (!starts_.empty()) {
        const int from = memo_->textCursor().position();
        // starts_ is ascending, so lower_bound gives the first match at or after the cursor. With
        // matches at 10, 40 and 90 and the cursor at 50, the index is 2; with the cursor past 90,
        // it wraps to 0.
        const auto at = std::lower_bound(starts_.begin(), starts_.end(), from);
        current_ = at == starts_.end() ? 0 : static_cast<int>(at - starts_.begin());
    }
    Show();
}

void TLogSearch::Refresh(bool keepCurrent)
{
    // Without a current match there is no number to keep, so SetPattern picks one from the cursor
    // instead.
    if (keepCurrent && current_ >= 0) {
        KeepCurrent(current_);
        Show();
        return;
    }
    SetPattern(pattern_);
}

void TLogSearch::TextEdited()
{
    if (pattern_.isEmpty())
        return;
    // The max with 0 means an edit made while no match was current makes the first match current.
    KeepCurrent(std::max(current_, 0));
    Show(false);
}

void TLogSearch::KeepCurrent(int kept)
{
    Find();
    // Find resets current_ to -1, and it stays -1 when nothing matches. Otherwise the kept number
    // is clamped to the last match: kept 7 with 5 matches gives 4.
    if (!starts_.empty())
        current_ = std::min(kept, Count() - 1);
}

void TLogSearch::Next()
{
    if (starts_.empty())
        return;
    // Wraps at the end: with 5 matches, index 4 steps to 0.
    current_ = (current_ + 1) % Count();
    Show();
}

void TLogSearch::Previous()
{
    if (starts_.empty())
        return;
    // Adding Count before subtracting keeps the operand non-negative, so index 0 steps to Count-1
    // instead of giving a negative remainder.
    current_ = (current_ + Count() - 1) % Count();
    Show();
}

int TLogSearch::CurrentPosition() const
{
    return current_ < 0 ? -1 : starts_[static_cast<std::size_t>(current_)];
}

QString TLogSearch::StatusText() const
{
    if (pattern_.isEmpty())
        return QString();
    if (starts_.empty())
        return QStringLiteral("Keine Treffer");
    return QStringLiteral("%1 von %2 %3")
        .arg(current_ + 1)
        .arg(Count())
        .arg(Count() == 1 ? QStringLiteral("Treffer") : QStringLiteral("Treffern"));
}

void TLogSearch::Find()
{
    starts_.clear();
    current_ = -1;
    if (pattern_.isEmpty())
        return;
    // The plain text has one character per document position (line ends
    // included), so its offsets are the document's positions.
    const QString text = memo_->document()->toPlainText();
    for (qsizetype at = text.indexOf(pattern_, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(pattern_, at + pattern_.size(), Qt::CaseInsensitive))
        starts_.push_back(static_cast<int>(at));
}

void TLogSearch::Show(bool follow)
{
    QList<QTextEdit::ExtraSelection> marks;
    if (current_ >= 0) {
        // The palette's own colours, so that a dark theme keeps its contrast;
        // the other matches get a faint tint of the selection colour.
        const QPalette palette = memo_->palette();
        QColor tint = palette.color(QPalette::Highlight);
        tint.setAlpha(90);
        QTextCharFormat other;
        other.setBackground(tint);
        QTextCharFormat current;
        current.setBackground(palette.brush(QPalette::Highlight));
        current.setForeground(palette.brush(QPalette::HighlightedText));

        // The window holds kMarkedBound matches centred on the current one, shifted to stay inside
        // the list. With 5000 matches and current 100, first is 0; with current 4900, first is
        // 3000; with only 10 matches, first is 0 and all are marked.
        const int first =
            std::max(0, std::min(current_ - kMarkedBound / 2, Count() - kMarkedBound));
        const int last = std::min(Count(), first + kMarkedBound);
        QTextDocument* document = memo_->document();
        for (int i = first; i < last; ++i) {
            QTextEdit::ExtraSelection mark;
            mark.cursor = QTextCursor(document);
            mark.cursor.setPosition(starts_[static_cast<std::size_t>(i)]);
            mark.cursor.setPosition(starts_[static_cast<std::size_t>(i)] +
                                        static_cast<int>(pattern_.size()),
                                    QTextCursor::KeepAnchor);
            mark.format = i == current_ ? current : other;
            marks.append(mark);
        }
        if (follow) {
            QTextCursor cursor = memo_->textCursor();
            cursor.setPosition(CurrentPosition());
            memo_->setTextCursor(cursor);
        }
    }
    // When there is no current match this is an empty list, which removes the marks of an earlier
    // search.
    memo_->setExtraSelections(marks);
}

} // namespace pgm::logging
