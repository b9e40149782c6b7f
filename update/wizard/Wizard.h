#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>

class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace pgm::update {

class TellLabel;

// The download window: shows which file of an update is fetched, from where,
// and how far, with a Cancel button. Created hidden; the update shows it only
// while files are fetched. It cannot be closed: closing it, like Escape,
// presses Cancel.
class TfmWizard : public QDialog
{
    Q_OBJECT

public:
    explicit TfmWizard(QWidget* parent = nullptr);

    void Show(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption);
    void Hide();
    void SetFileLine(const QString& text);
    void SetSourceLine(const QString& text);
    // Bytes of the current file. A maximum of 0 (size unknown) shows an
    // empty bar; a position past the maximum a full one.
    void SetProgress(std::int64_t maximum, std::int64_t position);
    void SetCounterLine(const QString& text);
    void SetStatusLine(const QString& text);

    void CancelBtnClick();

    QLabel* Image1 = nullptr;
    QLabel* lblDownloadFile = nullptr;
    QLabel* lblFileName = nullptr;
    QProgressBar* ProgressCurrentFile = nullptr;
    TellLabel* TellLabel1 = nullptr; // the source line
    QLineEdit* lblFileStatus = nullptr;
    QFrame* Bevel1 = nullptr;
    QPushButton* CancelBtn = nullptr;

public Q_SLOTS:
    // Escape.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Centre();
};

} // namespace pgm::update
