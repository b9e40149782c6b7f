/*
 * Measures a live window against what the X server shows. TextAreas and CutTexts walk the visible
 * widgets of one top-level window and ask the current style where each kind of control draws its
 * text, or how much room it leaves for it. GrabScreen takes the screen's pixels together with the
 * factor from logical to physical pixels. CheckContrast maps each text rectangle to global, then
 * screen-relative, then physical pixels, and MeasureContrast counts the colours found there. Key
 * presses go through the external xdotool program, so they reach the window through the server and
 * window manager, as a user's would.
 */
#include "tests/app/AppearanceChecks.h"

#include "widgets/FramedGroupBox.h"
#include "widgets/LinkLabel.h"
#include "widgets/Surfaces.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOption>
#include <QTest>

#include <cmath>
#include <cstdio>

namespace pgm::probe {
namespace {

// Names a widget for the printed tables: its object name when it has one, else its class name and
// up to 24 characters of its simplified text; a 30-character text becomes its first 23 characters
// plus an ellipsis.
QString Describe(const QWidget* w, const QString& text)
{
    if (!w->objectName().isEmpty())
        return w->objectName();
    QString shown = text.simplified();
    if (shown.size() > 24)
        shown = shown.left(23) + u'…';
    // Taking the section after the last colon drops any namespace, so a class name like a::b::C
    // gives C, and a name without colons stays whole.
    const QString type = QString::fromLatin1(w->metaObject()->className()).section(u':', -1);
    return type + QStringLiteral(" \"") + shown + u'"';
}

// Mnemonic markers are not drawn, so they are stripped: a doubled ampersand is parked as a control
// character, single ones are removed, and then each parked one comes back as one ampersand, so
// "Save && &Exit" becomes "Save & Exit".
QString PlainText(QString text)
{
    // A mnemonic's marker is not drawn.
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(u'&');
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// The part of a check box or radio button right of its indicator.
QRect ButtonContents(const QAbstractButton* button, QStyle::SubElement element)
{
    // The option carries the text, icon and icon size, so the style lays out the contents as it
    // would when painting the button.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    return button->style()->subElementRect(element, &option, button);
}

// Where a push button writes its text: its contents centre the icon and the
// text as one row, the text right of the icon.
QRect PushButtonText(const QPushButton* button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QRect contents =
        button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics(button->font());
    const int textWidth = metrics.horizontalAdvance(PlainText(button->text()));
    // An icon takes its own width plus a gap of 4 pixels before the text.
    const int iconWidth = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
    // The row of icon and text is centred, and the text starts after the icon. With a centre at x
    // 100, a 60-pixel text and a 16-pixel icon (20 with its gap), left is 100 - 40 + 20 = 80.
    const int left = contents.center().x() - (textWidth + iconWidth) / 2 + iconWidth;
    const QRect text(left, contents.center().y() - metrics.height() / 2, textWidth + 1,
                     metrics.height());
    // Clipped to the contents, so a text wider than the button is only counted where it can show.
    return text & contents;
}

// The widest line of a control's text as drawn in its font.
int TextWidth(const QWidget* w, const QString& text)
{
    const QFontMetrics metrics(w->font());
    int widest = 0;
    // Each line is measured on its own, and carriage returns are dropped so that CRLF line ends
    // add no width.
    for (QString line : PlainText(text).split(u'\n')) {
        line.remove(u'\r');
        widest = std::max(widest, metrics.horizontalAdvance(line));
    }
    return widest;
}

// The room a line edit leaves for its text: its contents without the text
// margins and the two pixels it keeps on either side.
int LineEditRoom(const QLineEdit* edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    // The frame width only counts when the edit has a frame, and the state is sunken, as a line
    // edit's frame is drawn.
    option.lineWidth = edit->hasFrame()
                           ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit)
                           : 0;
    option.state |= QStyle::State_Sunken;
    const QRect contents =
        edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    const QMargins margins = edit->textMargins();
    // For example, contents 200 pixels wide with no text margins leave 200 - 4 = 196 pixels.
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

} // namespace

bool WaitUntil(const std::function<bool()>& done, int ms)
{
    return QTest::qWaitFor(done, ms);
}

// True only when xdotool exits with 0; a failure, or a program that cannot be started, gives
// false. There are 60 ms between keys.
bool PressKeys(const QString& keys)
{
    return QProcess::execute(
               QStringLiteral("xdotool"),
               {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("60"), keys}) == 0;
}

// Sends the text as single key strokes through xdotool, with the same 60 ms delay.
bool TypeText(const QString& text)
{
    return QProcess::execute(QStringLiteral("xdotool"),
                             {QStringLiteral("type"), QStringLiteral("--delay"),
                              QStringLiteral("60"), text}) == 0;
}

ScreenShot GrabScreen(QScreen* screen)
{
    ScreenShot shot;
    shot.screen = screen->geometry();
    // Window id 0 grabs the whole screen. RGB32 puts every pixel in one format for the pixel()
    // lookups.
    shot.image = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
    // For example, an image 3840 pixels wide of a screen 1920 logical pixels wide gives a scale of
    // 2.0.
    shot.scale = static_cast<double>(shot.image.width()) / shot.screen.width();
    return shot;
}

QList<TextArea> TextAreas(const QWidget* root, QStringList& skipped)
{
    QList<TextArea> areas;
    // Blank texts and empty rectangles are dropped, while disabled widgets go into skipped under
    // their description instead of being measured.
    const auto add = [&](const QWidget* w, const QString& text, const QRect& rect) {
        if (text.trimmed().isEmpty() || rect.isEmpty())
            return;
        if (!w->isEnabled()) {
            skipped.append(Describe(w, text));
            return;
        }
        areas.append({Describe(w, text), w, rect});
    };
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Hidden widgets are left out, and so are widgets whose top-level window is not root.
        if (!w->isVisible() || w->window() != root)
            continue;
        // The first cast that matches decides where the text lies. A line edit's text is taken as
        // its contents, inset 2 pixels on each side.
        if (const auto* box = qobject_cast<const widgets::TFramedGroupBox*>(w))
            add(w, box->Caption(), box->CaptionRect());
        else if (const auto* link = qobject_cast<const widgets::TLinkLabel*>(w))
            add(w, link->DisplayedText(), w->rect());
        else if (const auto* check = qobject_cast<const QCheckBox*>(w))
            add(w, check->text(), ButtonContents(check, QStyle::SE_CheckBoxContents));
        else if (const auto* radio = qobject_cast<const QRadioButton*>(w))
            add(w, radio->text(), ButtonContents(radio, QStyle::SE_RadioButtonContents));
        else if (const auto* push = qobject_cast<const QPushButton*>(w))
            add(w, push->text(), PushButtonText(push));
        else if (const auto* label = qobject_cast<const QLabel*>(w))
            add(w, label->text(), label->contentsRect());
        else if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            add(w, edit->text(), edit->contentsRect().adjusted(2, 2, -2, -2));
        else if (const auto* list = qobject_cast<const QListView*>(w)) {
            // A list without a model has no rows to measure.
            if (list->model() == nullptr)
                continue;
            // The text of each row right of its check mark, in the list's
            // coordinates.
            const int mark = list->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 8;
            // visualRect gives viewport coordinates; this offset moves the rows into the list's
            // own coordinates, as TextArea needs.
            const QPoint origin = list->viewport()->mapTo(list, QPoint(0, 0));
            for (int row = 0; row < list->model()->rowCount(); ++row) {
                const QModelIndex index = list->model()->index(row, 0);
                const QRect item = list->visualRect(index).adjusted(mark, 0, 0, 0);
                // A long entry runs on past the list's right edge: its start
                // is what shows.
                const QRect shown = item & list->viewport()->rect();
                // Rows cut off vertically by the viewport, or with less than 16 pixels of text
                // showing, are not measured. Rows of a disabled list are dropped without being
                // named in skipped.
                if (shown.height() != item.height() || shown.width() < 16)
                    continue;
                // A row is named after the list's description followed by its row number in
                // brackets.
                TextArea area{Describe(w, QString()) + QStringLiteral("[%1]").arg(row), w,
                              shown.translated(origin)};
                if (list->isEnabled())
                    areas.append(area);
            }
        }
    }
    return areas;
}

QStringList CutTexts(const QWidget* root)
{
    QStringList cut;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisible() || w->window() != root)
            continue;
        QString text;
        int room = 0;
        int extra = 0;
        // Only line edits, check boxes, radio buttons and push buttons are checked; other widgets
        // are passed over.
        if (const auto* edit = qobject_cast<const QLineEdit*>(w)) {
            text = edit->text();
            room = LineEditRoom(edit);
        } else if (const auto* check = qobject_cast<const QCheckBox*>(w)) {
            text = check->text();
            room = ButtonContents(check, QStyle::SE_CheckBoxContents).width();
        } else if (const auto* radio = qobject_cast<const QRadioButton*>(w)) {
            text = radio->text();
            room = ButtonContents(radio, QStyle::SE_RadioButtonContents).width();
        } else if (const auto* push = qobject_cast<const QPushButton*>(w)) {
            text = push->text();
            // This option carries no text or icon, so the room is the whole contents rectangle,
            // and the icon's width plus 4 is added to what the text needs instead.
            QStyleOptionButton option;
            option.initFrom(push);
            room =
                push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push).width();
            extra = push->icon().isNull() ? 0 : push->iconSize().width() + 4;
        } else {
            continue;
        }
        if (text.isEmpty())
            continue;
        // With a room of 100, a need of 101 passes and a need of 102 is reported.
        const int needed = TextWidth(w, text) + extra;
        // A pixel of rounding either way is no cut.
        if (needed > room + 1) {
            std::printf("%-34s needs %d pixels for its text, has %d\n",
                        qPrintable(Describe(w, text)), needed, room);
            cut.append(Describe(w, text));
        }
    }
    // Flushed so that the table appears in order with later output even when stdout is buffered.
    std::fflush(stdout);
    return cut;
}

Contrast MeasureContrast(const QImage& image, const QRect& physical)
{
    // Counts every colour inside the rectangle, both bounds included. Alpha is forced to opaque so
    // that pixels differing only in alpha count as one colour.
    QHash<QRgb, int> counts;
    for (int y = physical.top(); y <= physical.bottom(); ++y)
        for (int x = physical.left(); x <= physical.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Contrast found;
    int most = 0;
    // The most frequent colour is taken as the background; on a tie, the first one met in the
    // hash's unordered walk wins.
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            found.background = QColor::fromRgb(it.key());
        }
    // The text is the colour of greatest contrast to the background. With a single colour in the
    // area, the text stays the background colour and the ratio keeps its start value of 1.0.
    found.text = found.background;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = widgets::ContrastRatio(found.background, QColor::fromRgb(it.key()));
        if (ratio > found.ratio) {
            found.ratio = ratio;
            found.text = QColor::fromRgb(it.key());
        }
    }
    return found;
}

QStringList CheckContrast(const ScreenShot& shot, const QList<TextArea>& areas)
{
    QStringList low;
    std::printf("%-34s %-9s %-9s %6s\n", "text", "surface", "letters", "ratio");
    for (const TextArea& area : areas) {
        const QRect global(area.widget->mapToGlobal(area.rect.topLeft()), area.rect.size());
        // Goes from widget to global to screen-relative logical pixels. The physical rectangle
        // then keeps only whole pixels: at scale 1.5, logical columns 3 to 10 cover physical 4.5
        // to 16.5, and the rounding keeps 5 to 15.
        const QRect logical = global.translated(-shot.screen.topLeft());
        // Whole physical pixels inside the logical rectangle.
        const QRect physical(
            QPoint(static_cast<int>(std::ceil(logical.left() * shot.scale)),
                   static_cast<int>(std::ceil(logical.top() * shot.scale))),
            QPoint(static_cast<int>(std::floor((logical.right() + 1) * shot.scale)) - 1,
                   static_cast<int>(std::floor((logical.bottom() + 1) * shot.scale)) - 1));
        // Areas not wholly inside the captured image are reported but not counted as low.
        if (!shot.image.rect().contains(physical)) {
            std::printf("%-34s off the screen\n", qPrintable(area.name));
            continue;
        }
        const Contrast c = MeasureContrast(shot.image, physical);
        // A ratio of at least kMinContrast (3.0) passes.
        const bool ok = c.ratio >= kMinContrast;
        std::printf("%-34s %-9s %-9s %6.2f%s\n", qPrintable(area.name),
                    qPrintable(c.background.name()), qPrintable(c.text.name()), c.ratio,
                    ok ? "" : "  TOO LOW");
        if (!ok)
            low.append(area.name);
    }
    std::fflush(stdout);
    return low;
}

} // namespace pgm::probe
