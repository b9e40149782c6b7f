/*
 * Carries out the update code's requests. Progress, counter, status, file and source lines, and
 * showing or hiding all go straight to one download window created with the host. Messages and
 * questions become plain-text message boxes, parented to that window while it is visible and to
 * the main window otherwise. Texts are changed to LF line breaks before display, and the update's
 * icon kinds are mapped to message-box icons. The busy cursor, event processing, quitting and
 * opening a link go to the application or the desktop services.
 */
#include "shell/QtUpdateHost.h"

#include "update/wizard/UpdateTexts.h"

#include <QApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

namespace pgm::shell {

namespace {

// Maps each update icon kind to a box icon; None, and any value outside the enum, falls through to
// NoIcon.
QMessageBox::Icon BoxIcon(update::TMsgIcon icon)
{
    switch (icon) {
    case update::TMsgIcon::Information:
        return QMessageBox::Information;
    case update::TMsgIcon::Question:
        return QMessageBox::Question;
    case update::TMsgIcon::Warning:
        return QMessageBox::Warning;
    case update::TMsgIcon::Error:
        return QMessageBox::Critical;
    case update::TMsgIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

// The texts break lines with a lone CR; a server's text is shown as the
// characters it holds, never as markup.
QString BoxText(QString text)
{
    // CR LF is replaced first so that it becomes one break; replacing lone CR first would turn
    // each CR LF into two breaks.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    return text;
}

} // namespace

QtUpdateHost::QtUpdateHost(QWidget* owner)
    : owner_(owner), wizard_(std::make_unique<update::TfmWizard>())
{}

QtUpdateHost::~QtUpdateHost() = default;

void QtUpdateHost::SetProgress(std::int64_t maximum, std::int64_t position)
{
    wizard_->SetProgress(maximum, position);
}

void QtUpdateHost::SetCounterLine(const QString& text)
{
    wizard_->SetCounterLine(text);
}

void QtUpdateHost::SetStatusLine(const QString& text)
{
    wizard_->SetStatusLine(text);
}

void QtUpdateHost::ShowWizard(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption)
{
    wizard_->Show(stayOnTop, cancelEnabled, cancelCaption);
}

void QtUpdateHost::HideWizard()
{
    wizard_->Hide();
}

void QtUpdateHost::SetFileLine(const QString& text)
{
    wizard_->SetFileLine(text);
}

void QtUpdateHost::SetSourceLine(const QString& text)
{
    wizard_->SetSourceLine(text);
}

QWidget* QtUpdateHost::BoxOwner() const
{
    // While the download window shows (on top of everything, often), a
    // question such as Cancel's belongs in front of it, not behind it.
    if (wizard_->isVisible())
        return wizard_.get();
    return owner_;
}

void QtUpdateHost::Beep()
{
    QApplication::beep();
}

void QtUpdateHost::ShowMessage(const QString& text, const QString& caption, update::TMsgIcon icon)
{
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Ok, BoxOwner());
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void QtUpdateHost::ShowProblem(update::UpdateProblem problem, const QVariantList& args,
                               const QString& caption, update::TMsgIcon icon)
{
    ShowMessage(update::UpdateProblemText(problem, args), caption, icon);
}

bool QtUpdateHost::AskYesNo(const QString& text, const QString& caption, update::TMsgIcon icon)
{
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Yes | QMessageBox::No,
                    BoxOwner());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void QtUpdateHost::SetBusyCursor(bool busy)
{
    // Calls must pair. Each true pushes a wait cursor onto Qt's override stack and each false pops
    // one, so an unmatched true leaves the wait cursor showing.
    if (busy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}

void QtUpdateHost::ProcessEvents()
{
    // Handles the events pending now and returns without waiting for more.
    QCoreApplication::processEvents();
}

bool QtUpdateHost::AskOkCancel(const QString& text, const QString& caption, update::TMsgIcon icon)
{
    QMessageBox box(BoxIcon(icon), caption, BoxText(text), QMessageBox::Ok | QMessageBox::Cancel,
                    BoxOwner());
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Ok;
}

bool QtUpdateHost::OpenUrl(const QString& url)
{
    // Returns false when the desktop cannot open the link. QUrl parses the string tolerantly, so a
    // malformed text is not rejected before that.
    return QDesktopServices::openUrl(QUrl(url));
}

void QtUpdateHost::QuitApplication()
{
    QCoreApplication::quit();
}

QString QtUpdateHost::MainWindowCaption() const
{
    // Empty when no owner has been set.
    return owner_ != nullptr ? owner_->windowTitle() : QString();
}

} // namespace pgm::shell
