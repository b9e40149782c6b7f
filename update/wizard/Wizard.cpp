#include "update/wizard/Wizard.h"

#include "update/wizard/CancelBtnClick.h"
#include "update/wizard/TellLabel.h"

#include <QCloseEvent>
#include <QFont>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>
#include <climits>

namespace pgm::update {

namespace {

constexpr int ClientWidth = 454;
constexpr int ClientHeight = 180;

const Qt::WindowFlags BaseFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// The program's window font (11 pixels); kept here because this layer does
// not include the widget library.
QFont WizardFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans")});
    font.setPixelSize(11);
    return font;
}

// The style's reload picture, or a drawn arrow where the style has none.
QPixmap UpdateIcon(const QStyle* style)
{
    QPixmap icon = style->standardIcon(QStyle::SP_BrowserReload).pixmap(32, 32);
    if (!icon.isNull() && icon.size() == QSize(32, 32))
        return icon;
    icon = QPixmap(32, 32);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath arrow;
    arrow.moveTo(12, 3);
    arrow.lineTo(20, 3);
    arrow.lineTo(20, 16);
    arrow.lineTo(27, 16);
    arrow.lineTo(16, 29);
    arrow.lineTo(5, 16);
    arrow.lineTo(12, 16);
    arrow.closeSubpath();
    painter.fillPath(arrow, QColor(40, 140, 60));
    painter.setPen(QColor(20, 80, 30));
    painter.drawPath(arrow);
    return icon;
}

QLabel* PlainLabel(QWidget* parent, const QRect& geometry)
{
    auto* label = new QLabel(parent);
    // Names from a server may hold markup.
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(geometry);
    return label;
}

} // namespace

TfmWizard::TfmWizard(QWidget* parent) : QDialog(parent, BaseFlags)
{
    setWindowTitle(QStringLiteral("Net Update"));
    setFont(WizardFont());
    setFixedSize(ClientWidth, ClientHeight);

    Image1 = new QLabel(this);
    Image1->setGeometry(16, 24, 32, 32);
    Image1->setPixmap(UpdateIcon(style()));

    lblDownloadFile = PlainLabel(this, QRect(64, 16, 369, 13));
    lblFileName = PlainLabel(this, QRect(64, 36, 369, 13));

    ProgressCurrentFile = new QProgressBar(this);
    ProgressCurrentFile->setGeometry(62, 56, 371, 18);
    ProgressCurrentFile->setTextVisible(false);
    ProgressCurrentFile->setRange(0, 1);
    ProgressCurrentFile->setValue(0);

    TellLabel1 = new TellLabel(this);
    TellLabel1->setGeometry(64, 80, 364, 13);
    TellLabel1->SetEllipseType(etPathEllipse);

    lblFileStatus = new QLineEdit(this);
    lblFileStatus->setGeometry(64, 108, 369, 15);
    lblFileStatus->setFrame(false);
    lblFileStatus->setReadOnly(true);
    // Reads as a line of the window, not as a field to type into.
    QPalette statusPalette = lblFileStatus->palette();
    statusPalette.setColor(QPalette::Base, palette().color(QPalette::Window));
    lblFileStatus->setPalette(statusPalette);
    lblFileStatus->installEventFilter(this);

    Bevel1 = new QFrame(this);
    Bevel1->setFrameShape(QFrame::HLine);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(8, 136, ClientWidth - 16, 2);

    CancelBtn = new QPushButton(this);
    CancelBtn->setGeometry(356, 147, 75, 24);
    // Enter must not cancel a download; Escape does (reject).
    CancelBtn->setAutoDefault(false);
    CancelBtn->setDefault(false);
    connect(CancelBtn, &QPushButton::clicked, this, &TfmWizard::CancelBtnClick);
}

void TfmWizard::Show(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption)
{
    const Qt::WindowFlags flags = stayOnTop ? BaseFlags | Qt::WindowStaysOnTopHint : BaseFlags;
    // Changing the flags hides the window; only a real change does it.
    if (windowFlags() != flags)
        setWindowFlags(flags);
    CancelBtn->setText(cancelCaption);
    CancelBtn->setEnabled(cancelEnabled);
    // Centred with its frame, which is known only once the window is shown.
    Centre();
    show();
    Centre();
    raise();
}

void TfmWizard::Centre()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = frameGeometry();
    frame.moveCenter(screen->geometry().center());
    move(frame.topLeft());
}

void TfmWizard::Hide()
{
    hide();
}

void TfmWizard::SetFileLine(const QString& text)
{
    lblFileName->setText(text);
}

void TfmWizard::SetSourceLine(const QString& text)
{
    TellLabel1->SetCaption(text);
}

void TfmWizard::SetProgress(std::int64_t maximum, std::int64_t position)
{
    if (maximum <= 0) {
        ProgressCurrentFile->setRange(0, 1);
        ProgressCurrentFile->setValue(0);
        return;
    }
    position = std::clamp<std::int64_t>(position, 0, maximum);
    // The bar counts in int: larger files are shown in coarser steps.
    int shift = 0;
    while ((maximum >> shift) > INT_MAX)
        ++shift;
    ProgressCurrentFile->setRange(0, static_cast<int>(maximum >> shift));
    ProgressCurrentFile->setValue(static_cast<int>(position >> shift));
}

void TfmWizard::SetCounterLine(const QString& text)
{
    lblDownloadFile->setText(text);
}

void TfmWizard::SetStatusLine(const QString& text)
{
    lblFileStatus->setText(text);
    lblFileStatus->setCursorPosition(0);
}

void TfmWizard::CancelBtnClick()
{
    update::CancelBtnClick();
}

void TfmWizard::reject()
{
    // Escape presses Cancel, when Cancel can be pressed; the window stays.
    if (CancelBtn->isEnabled())
        CancelBtn->click();
}

void TfmWizard::closeEvent(QCloseEvent* event)
{
    // Closing the window from outside is a Cancel; the update hides it.
    event->ignore();
    reject();
}

bool TfmWizard::eventFilter(QObject* watched, QEvent* event)
{
    // The status line shows text only; focus given to it goes on to the bar.
    if (watched == lblFileStatus && event->type() == QEvent::FocusIn) {
        ProgressCurrentFile->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace pgm::update
