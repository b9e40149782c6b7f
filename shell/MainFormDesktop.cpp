// What a desktop user expects of the main window besides its controls: a
// keyboard path through it, backgrounds in the palette's brightness, a place
// on screen that keeps the title bar reachable, and a status line that tells
// what the last run did.
#include "shell/MainForm.h"
#include "shell/PreviewModel.h"
#include "shell/WindowPlacement.h"
#include "widgets/Gradient.h"
#include "widgets/LinkLabel.h"
#include "widgets/PictureLink.h"
#include "widgets/Surfaces.h"

#include <QAction>
#include <QCheckBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace pgm::shell {

// Centres the frame on each axis, but clamps the offset at 0 where the frame is larger than the
// area, so the top left corner and the title bar stay inside. Example: an area 1920 wide and a
// frame 2000 wide give (1920 - 2000) / 2 = -40, clamped to 0, so x is area.left().
QPoint WindowPlacement(const QRect& area, const QSize& frame)
{
    const int x = area.left() + std::max(0, (area.width() - frame.width()) / 2);
    const int y = area.top() + std::max(0, (area.height() - frame.height()) / 2);
    return {x, y};
}

// The size in brackets appears only when files were removed, and the failure count only when there
// were failures; the time is given as hours and minutes.
QString RunSummaryText(std::int64_t files, std::int64_t bytes, std::int64_t failures,
                       const QTime& at)
{
    QString text = TPreviewModel::CountText(files) + QStringLiteral(" entfernt");
    if (files > 0)
        text += QStringLiteral(" (") + TPreviewModel::SizeText(bytes) + u')';
    text += QStringLiteral(" um ") + at.toString(QStringLiteral("HH:mm"));
    if (failures > 0)
        text += QStringLiteral(", %1 fehlgeschlagen").arg(failures);
    return text;
}

// Every control listed here must already exist, since each is used without a null check.
void TMainForm::BuildKeyboard()
{
    // Named as the program names them, for accessibility tools and tests.
    const std::pair<QWidget*, const char*> names[] = {
        {BitBtn1, "BitBtn1"},
        {FolderCheckListBox, "FolderCheckListBox"},
        {PathMarkAllBtn, "PathMarkAllBtn"},
        {PathMarkNoneBtn, "PathMarkNoneBtn"},
        {PathDeleteBtn, "PathDeleteBtn"},
        {OpenFilterButton, "OpenFilterButton"},
        {ExtensionEdit, "ExtensionEdit"},
        {ExtensionButton, "ExtensionButton"},
        {FileCheckListBox, "FileCheckListBox"},
        {FilterAddAllBtn, "FilterAddAllBtn"},
        {FilterAddNoneBtn, "FilterAddNoneBtn"},
        {FilterDeleteBtn, "FilterDeleteBtn"},
        {StartButton, "StartButton"},
        {AbortButton, "AbortButton"},
        {PreviewButton, "PreviewButton"},
        {UndoButton, "UndoButton"},
        {ActivateCheckBox, "ActivateCheckBox"},
        {CountDownlabel, "CountDownlabel"},
        {MinimiertCheckBox, "MinimiertCheckBox"},
        {LogCheckBox, "LogCheckBox"},
        {LinkLabel2, "LinkLabel2"},
        {MessagesCheckbox, "MessagesCheckbox"},
        {MinimiertStartCheckBox, "MinimiertStartCheckBox"},
        {ZeitintervallEdit, "ZeitintervallEdit"},
        {DirectDeleteRB, "DirectDeleteRB"},
        {TrashcanRB, "TrashcanRB"},
        {ConditionsButton, "ConditionsButton"},
        {ConditionsLabel, "ConditionsLabel"},
        {BitBtn2, "BitBtn2"},
        {UpdateAtStartCheckBox, "UpdateAtStartCheckBox"},
        {Imagenew1, "Imagenew1"},
        {LinkLabel1, "LinkLabel1"}};
    for (const auto& [widget, name] : names)
        widget->setObjectName(QString::fromLatin1(name));
    for (int i = 0; i < kProductCount; ++i)
        Images[i]->setObjectName(QStringLiteral("Images%1").arg(i));

    // Column by column, each from top to bottom, then the row below them.
    QList<QWidget*> order = {BitBtn1,           FolderCheckListBox, PathMarkAllBtn,
                             PathMarkNoneBtn,   PathDeleteBtn,      StartButton,
                             AbortButton,       PreviewButton,      UndoButton,
                             ActivateCheckBox,  MinimiertCheckBox,  LogCheckBox,
                             LinkLabel2,        MessagesCheckbox,   MinimiertStartCheckBox,
                             ZeitintervallEdit, DirectDeleteRB,     TrashcanRB,
                             ConditionsButton};
    // The product pictures sit in the order between the options column and the filter column.
    for (widgets::TPictureLink* image : Images)
        order.append(image);
    order.append({OpenFilterButton, ExtensionEdit, ExtensionButton, FileCheckListBox,
                  FilterAddAllBtn, FilterAddNoneBtn, FilterDeleteBtn, Imagenew1, BitBtn2,
                  UpdateAtStartCheckBox, LinkLabel1});
    // Each call links one widget to the next, so a list of N widgets needs N - 1 calls, starting
    // from index 1.
    for (qsizetype i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    // Delete in a list removes its selected entry, with the button's question.
    const std::pair<QWidget*, QPushButton*> lists[] = {{FolderCheckListBox, PathDeleteBtn},
                                                       {FileCheckListBox, FilterDeleteBtn}};
    for (const auto& [list, button] : lists) {
        // The list owns the shortcut, so the shortcut goes away with the list. The widget context
        // makes Delete act only while that list itself has the focus.
        auto* shortcut = new QShortcut(QKeySequence::Delete, list);
        shortcut->setContext(Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, button, [button = button] {
            // While the button is disabled the key does nothing, so Delete follows the same rules
            // as a click on the button.
            if (button->isEnabled())
                button->click();
        });
    }
}

// All colours come from the current palette, so this must run again when the palette changes to
// keep the backgrounds in the same brightness.
void TMainForm::ApplySurfaces()
{
    const QPalette& colors = palette();
    const QString field =
        widgets::BackgroundRule(widgets::SurfaceColor(widgets::Surface::Field, colors));
    for (QWidget* w : std::initializer_list<QWidget*>{
             ActivateCheckBox, MinimiertCheckBox, LogCheckBox, MessagesCheckbox,
             MinimiertStartCheckBox, CountDownlabel, UpdateAtStartCheckBox})
        if (w != nullptr) // made later than the options (see BuildControls)
            w->setStyleSheet(field);
    // The radio buttons get the stronger field colour and 2px of spacing, in a rule scoped to
    // QRadioButton.
    const QString strong =
        QStringLiteral("QRadioButton { ") +
        widgets::BackgroundRule(widgets::SurfaceColor(widgets::Surface::StrongField, colors)) +
        QStringLiteral("; spacing: 2px; }");
    for (QWidget* w : std::initializer_list<QWidget*>{DirectDeleteRB, TrashcanRB})
        w->setStyleSheet(strong);
    // Font and hover colour are the same, so hovering does not change the link's colour;
    // LinkLabel1 may not exist yet and uses the window text colour.
    LinkLabel2->SetFontColor(widgets::LinkColor(colors));
    LinkLabel2->SetHoverColor(widgets::LinkColor(colors));
    if (LinkLabel1 != nullptr) {
        LinkLabel1->SetFontColor(colors.color(QPalette::WindowText));
        LinkLabel1->SetHoverColor(colors.color(QPalette::WindowText));
    }
}

void TMainForm::PlaceOnScreen()
{
    // Before the window belongs to a screen, the primary screen is used; with no screen at all the
    // window is not moved.
    const QScreen* display = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
    if (display == nullptr)
        return;
    // Before the window manager has framed the window its frame is unknown:
    // a usual title bar and border stand in for it until the first showing.
    QSize frame = frameGeometry().size();
    // A frame the same size as the client area means the frame is not known yet. Borders of 4px
    // each side, a 30px title bar and a 4px bottom border are then assumed, so 800x600 becomes
    // 808x634.
    if (frame == size())
        frame += QSize(2 * 4, 30 + 4);
    move(WindowPlacement(display->availableGeometry(), frame));
}

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (placedAfterShow_)
        return;
    // The placement after showing happens only once, at the first showing; later showings keep the
    // window where it is.
    placedAfterShow_ = true;
    // Now the frame is known: placed again where it reaches past the screen.
    QTimer::singleShot(0, this, [this] {
        const QScreen* display = screen();
        if (display != nullptr && !display->availableGeometry().contains(frameGeometry()))
            PlaceOnScreen();
    });
}

void TMainForm::ShowRunSummary()
{
    // The summary uses the cleaner's counts from the run that just ended and the current clock
    // time.
    runSummary_ = RunSummaryText(cleaner_.FileCount(), cleaner_.ByteTotal(), cleaner_.FailedCount(),
                                 QTime::currentTime());
    // The countdown label keeps this text for kSummaryHoldTicks (30) ticks before the countdown
    // takes the line back.
    summaryHoldTicks_ = kSummaryHoldTicks;
    CountDownlabel->setText(runSummary_);
    // Only the first 127 characters of the summary go into the tray tool tip.
    TrayIcon1->setToolTip(engine::CheckListModel::PlainToolTip(runSummary_.left(127)));
}

} // namespace pgm::shell
