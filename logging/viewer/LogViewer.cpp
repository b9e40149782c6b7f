#include "logging/viewer/LogViewer.h"

#include "logging/LogFileAccess.h"
#include "platform/TextFile.h"
#include "widgets/Gradient.h"
#include "widgets/ProgramFont.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

namespace pgm::logging {

TfLog::TfLog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Valdrion Logbrowser"));
    const QFont font = widgets::ProgramFont();
    setFont(font);
    resize(859, 617);
    auto* background = new widgets::TGradient(this);
    background->SetStyle(widgets::TGradient::grVertical);
    background->SetStartColor(Qt::white);
    background->SetEndColor(QColor(191, 221, 255));

    Memo1 = new QPlainTextEdit(this);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont bold = font;
    bold.setBold(true);
    BitBtn1 = new QPushButton(QStringLiteral("Fenster schliessen"), this);
    BitBtn2 = new QPushButton(QStringLiteral("Aktualisieren"), this);
    BitBtn1->setFont(bold);
    BitBtn2->setFont(bold);
    BitBtn1->setAutoDefault(false);
    BitBtn2->setAutoDefault(false);
    connect(BitBtn1, &QPushButton::clicked, this, &TfLog::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TfLog::BitBtn2Click);
    Memo1->setFocus();
}

void TfLog::resizeEvent(QResizeEvent* event)
{
    QDialog::resizeEvent(event);
    // Memo anchored to all edges, buttons to the bottom right.
    const int w = width();
    const int h = height();
    Memo1->setGeometry(8, 8, w - 17, h - 56);
    BitBtn1->setGeometry(w - 228, h - 40, 219, 25);
    BitBtn2->setGeometry(w - 460, h - 40, 219, 25);
}

void TfLog::showEvent(QShowEvent* event)
{
    setWindowState(windowState() | Qt::WindowMaximized);
    QDialog::showEvent(event);
    Load();
}

void TfLog::Load()
{
    Memo1->clear();
    if (BeforeLoad)
        BeforeLoad();
    const QString fileName = LogFileName ? LogFileName() : QString();
    if (fileName.isEmpty() || !QFile::exists(fileName)) {
        Memo1->setPlainText(QStringLiteral("Es wurde noch keine Logdatei geschrieben!"));
    } else {
        // Only the end of a huge file: its newest lines are what one looks for.
        TLogReader reader;
        TLogChunk chunk;
        if (!reader.Open(fileName) || !reader.ReadTail(0, ReadBound, chunk)) {
            if (OnError)
                OnError(reader.Error());
            return;
        }
        Memo1->setPlainText(platform::SplitLines(chunk.text).join(u'\n'));
    }
    Memo1->moveCursor(QTextCursor::End);
    Memo1->verticalScrollBar()->setValue(Memo1->verticalScrollBar()->maximum());
}

void TfLog::BitBtn2Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    Load();
    QApplication::restoreOverrideCursor();
}

void TfLog::BitBtn1Click()
{
    close();
}

} // namespace pgm::logging
