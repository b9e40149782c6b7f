#include "shell/QtDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace pgm::shell {
namespace {

// Every box shows its text as plain text: a path or a list entry can carry
// markup, which Qt would otherwise guess and render (even load pictures).
// The program's texts use CR LF for their line breaks.
QString Lines(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return out;
}

} // namespace

void QtDialogs::Error(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Critical, caption, Lines(text), QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

void QtDialogs::Notice(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Information, caption, Lines(text), QMessageBox::Ok, owner_);
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

bool QtDialogs::Question(const QString& text, const QString& caption)
{
    QMessageBox box(QMessageBox::Question, caption, Lines(text), QMessageBox::Yes | QMessageBox::No,
                    owner_);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> QtDialogs::ChooseFolder(const QString& title, const QString& startFolder)
{
    // Read-only: the chooser offers no button for making a new folder.
    const QString folder = QFileDialog::getExistingDirectory(
        owner_, title, startFolder, QFileDialog::ShowDirsOnly | QFileDialog::ReadOnly);
    if (folder.isEmpty())
        return std::nullopt;
    return folder;
}

std::optional<QString> QtDialogs::ChooseFile(const QString& startFolder)
{
    const QString file = QFileDialog::getOpenFileName(owner_, QString(), startFolder);
    if (file.isEmpty())
        return std::nullopt;
    return file;
}

void QtDialogs::ReportError(const QString& text)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Purgomat"), Lines(text), QMessageBox::Ok,
                    owner_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace pgm::shell
