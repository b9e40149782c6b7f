#pragma once

#include "logging/LogFileAccess.h"

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QPlainTextEdit;
class QPushButton;

namespace pgm::logging {

// The log viewer: shows the log file as it is on disk, opened maximised and
// scrolled to the newest line, and reloads it on request.
class TfLog : public QDialog
{
    Q_OBJECT

public:
    explicit TfLog(QWidget* parent = nullptr);

    // The file shown, built anew by the owner for every load.
    std::function<QString()> LogFileName;
    // Runs before every load, so that the log has written all its records.
    std::function<void()> BeforeLoad;
    // A file that exists but cannot be read; the text names file and reason.
    std::function<void(const QString&)> OnError;
    // The most of the file's end that is shown (whole lines only), so that a
    // huge file cannot stall the window: by default what the log reads
    // itself with the program's size bound.
    std::int64_t ReadBound = LogReadBound(1000000);

    void Load();
    void BitBtn2Click(); // "Aktualisieren"
    void BitBtn1Click(); // "Fenster schliessen"

    QPlainTextEdit* Memo1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

} // namespace pgm::logging
