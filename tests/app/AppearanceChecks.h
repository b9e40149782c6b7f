#pragma once

// The checks of the appearance probe: each looks at what the X server really
// shows or does and returns the names of what it found wrong (empty: passed),
// printing a table of what it saw on the way.
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>

class QScreen;
class QWidget;

namespace pgm::probe {

// Least WCAG contrast between a text and the surface behind it.
inline constexpr double kMinContrast = 3.0;

// Waits, processing events, until `done` holds; false after `ms`.
bool WaitUntil(const std::function<bool()>& done, int ms = 5000);

// Presses keys through the X server (xdotool), as a user would.
bool PressKeys(const QString& keys);
bool TypeText(const QString& text);

// The screen's pixels as the X server holds them, and the factor from
// logical to physical pixels.
struct ScreenShot
{
    QImage image;
    QRect screen; // logical
    double scale = 1.0;
};
ScreenShot GrabScreen(QScreen* screen);

// One text of a window: where its letters are drawn, in the coordinates of
// `widget`.
struct TextArea
{
    QString name;
    const QWidget* widget = nullptr;
    QRect rect;
};
// Every shown text below `root`: labels, check box and radio button texts,
// push button texts beside their icons, group box captions, link labels,
// line edits and list rows. Disabled controls are left out (greyed out on
// purpose) and named in `skipped`.
QList<TextArea> TextAreas(const QWidget* root, QStringList& skipped);

// The dominant colour of the area taken as its background, the pixel of the
// greatest contrast to it as its text.
struct Contrast
{
    QColor background;
    QColor text;
    double ratio = 1.0;
};
Contrast MeasureContrast(const QImage& image, const QRect& physical);

// The one-line controls whose text is wider than the room their style leaves
// for it (line edits, check boxes, radio buttons, push buttons beside their
// icons): the text is cut short or scrolled out of view. Prints and returns
// their names.
QStringList CutTexts(const QWidget* root);

// Measures every area, prints the table and returns the names below
// kMinContrast. Areas not wholly on the screen are listed as such.
QStringList CheckContrast(const ScreenShot& shot, const QList<TextArea>& areas);

} // namespace pgm::probe
