#pragma once

#include <QString>

#include <vector>

class QPlainTextEdit;

namespace pgm::logging {

// Finds a plain text, ignoring case, in what a memo shows: every match is
// marked, the current one stronger, and the memo's cursor stands at its
// start so that it is in view.
class TLogSearch
{
public:
    explicit TLogSearch(QPlainTextEdit* memo);

    // A new text to find: the current match becomes the first one at or after
    // the memo's cursor, else the first of all.
    void SetPattern(const QString& pattern);
    const QString& Pattern() const { return pattern_; }

    // The memo's text was replaced: finds again. With `keepCurrent`, the
    // match of the same number stays current (the last one, if fewer are
    // left), so a reload of a growing log stays where one was.
    void Refresh(bool keepCurrent);
    // The user edited the memo: finds again and keeps the current number,
    // but leaves the cursor where the user types.
    void TextEdited();

    // Step through the matches; past either end the other end follows.
    void Next();
    void Previous();

    int Count() const { return static_cast<int>(starts_.size()); }
    // The current match's number from 0, or -1 when there is none.
    int Current() const { return current_; }
    // Where the current match starts in the memo's text, or -1.
    int CurrentPosition() const;
    // "3 von 12 Treffern", "Keine Treffer", or empty while nothing is sought.
    QString StatusText() const;

    // At most this many matches around the current one are marked, so that a
    // one-letter text in a large log does not slow every repaint.
    static constexpr int kMarkedBound = 2000;

private:
    void Find();
    void KeepCurrent(int kept);
    void Show(bool follow = true);

    QPlainTextEdit* memo_;
    QString pattern_;
    std::vector<int> starts_;
    int current_ = -1;
};

} // namespace pgm::logging
