#pragma once

#include "logging/LogFileAccess.h"
#include "logging/viewer/LogSearch.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace pgm::logging {

// The log viewer: shows the log file as it is on disk, opened maximised and
// scrolled to the newest line, and reloads it on request. A search field
// finds a text in what is shown, and a check box shows the failures only.
class TfLog : public QDialog
{
    Q_OBJECT

public:
    explicit TfLog(QWidget* parent = nullptr);
    ~TfLog() override;

    // The file shown, built anew by the owner for every load.
    std::function<QString()> LogFileName;
    // Runs before every load, so that the log has written all its records.
    std::function<void()> BeforeLoad;
    // A file that exists but cannot be read; the text names file and reason.
    std::function<void(const QString&)> OnError;
    // "Statistik…"; the button shows only while this is set.
    std::function<void()> OnStatistics;
    // The most of the file's end that is shown (whole lines only), so that a
    // huge file cannot stall the window: by default what the log reads
    // itself with the program's size bound.
    std::int64_t ReadBound = LogReadBound(1000000);

    void Load();
    void BitBtn2Click(); // "Aktualisieren"
    void BitBtn1Click(); // "Fenster schließen"
    void StatistikButtonClick();
    void FehlerCheckBoxClick();
    void SearchEditChange();
    void SearchEditKeyEnter(bool backwards);
    void FindShortcut(); // Ctrl+F

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;
    QPushButton* StatistikButton = nullptr;
    QLineEdit* SearchEdit = nullptr;
    QLabel* TrefferLabel = nullptr;
    QCheckBox* FehlerCheckBox = nullptr;

    const TLogSearch& Search() const { return *search_; }

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Puts the loaded lines (or the failures among them) into the memo and
    // scrolls to its end.
    void ShowLines();
    void ShowSearchState();

    std::unique_ptr<TLogSearch> search_;
    QStringList lines_; // the file's lines as last loaded
    bool haveFile_ = false;
    bool replacing_ = false; // the memo's text is being replaced, not edited
};

} // namespace pgm::logging
