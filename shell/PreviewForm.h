#pragma once

#include "shell/PreviewCollector.h"
#include "shell/PreviewModel.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

namespace pgm::shell {

class Dialogs;

// The exception pattern that keeps entries of this name: the name itself,
// with each '*' as '?'.
QString NamePattern(const QByteArray& name);

// "Vorschau": what a run would remove now, collected in a worker with the
// run's folders, filters and conditions, with a count while it collects.
// The list sorts by path, size or age and searches in the paths; "Nie
// entfernen" makes an entry's name or folder an exception. A window of its
// own beside the main window, not modal.
class TPreviewForm : public QDialog
{
    Q_OBJECT

public:
    explicit TPreviewForm(Dialogs& dialogs, QWidget* parent = nullptr);

    // Empties the list and collects anew.
    void Collect(PreviewRequest request);
    // A run is in progress: no second one from here.
    void SetRunning(bool running);

    TPreviewModel& Model() { return model_; }
    TPreviewCollector& Collector() { return collector_; }

    // "Jetzt ausführen": the window's normal run, after the preview closed.
    std::function<void()> OnRun;
    // Adds an exception ("/..." a folder, else a name pattern) to the stored
    // list; false when it was not added.
    std::function<bool(const QString&)> OnNeverRemove;

    QLineEdit* SearchEdit = nullptr;
    QLabel* StateLabel = nullptr;
    QTableView* List = nullptr;
    QLabel* CountLabel = nullptr;
    QPushButton* RunButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* CloseButton = nullptr;
    QAction* NeverRemoveNameAction = nullptr;
    QAction* NeverRemoveFolderAction = nullptr;

    void RunButtonClick();
    void CancelButtonClick();
    // Applies the search field's text now (typing applies it after a pause).
    void SearchEditChange();
    // Of the list's current row.
    void NeverRemoveNameClick();
    void NeverRemoveFolderClick();

    // The count line: "12.345 Dateien, 1,2 GB".
    QString CountText() const;

    void done(int result) override;

private:
    void BatchArrived(const PreviewBatch& batch);
    void Finished(bool cancelled);
    void ShowState();
    bool AddException(const QString& entry);

    Dialogs& dialogs_;
    TPreviewModel model_;
    TPreviewCollector collector_;
    QTimer searchTimer_;
    QTimer mergeTimer_;
    QStringList notes_;
    bool cancelled_ = false;
    bool running_ = false; // a run of the window
};

} // namespace pgm::shell
