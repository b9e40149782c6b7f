// Shows the pop-up with one message on a real X server with a window manager
// and checks where it lands: its right edge 2 pixels inside the work area's,
// its bottom on the work area's bottom (just above the taskbar), and no
// taskbar entry. Saves a screenshot of the whole screen for people to look at.
//
// Usage: purgomat_popup_e2e <work area as x,y,w,h> <screenshot.png>
// The work area comes from the window manager's _NET_WORKAREA, read by the
// calling script, so the check does not trust the numbers the pop-up used.
#include "notify/AlertPopup.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include <cstdio>
#include <functional>
#include <optional>

namespace {

using pgm::notify::TAlertConfig;
using pgm::notify::TAlertPopup;
using pgm::notify::TAlertWindow;

int Fail(const QString& why)
{
    std::fprintf(stderr, "popup e2e: %s\n", qPrintable(why));
    return 1;
}

// Runs the event loop until `done` holds or `ms` have passed.
bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

QString Run(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    if (!process.waitForFinished(5000) || process.exitCode() != 0)
        return {};
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

// The numbers after '=' of an xprop line, or after the colon of xwininfo's.
QList<int> Numbers(const QString& text)
{
    QList<int> out;
    static const QRegularExpression number(QStringLiteral("-?\\d+"));
    for (auto it = number.globalMatch(text); it.hasNext();)
        out.append(it.next().captured().toInt());
    return out;
}

// The window's frame on screen as the X server and the window manager see
// it: the client's absolute geometry widened by _NET_FRAME_EXTENTS.
std::optional<QRect> FrameOnScreen(WId id)
{
    const QString idText = QString::number(id);
    const QString info = Run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), idText});
    const auto field = [&info](const QString& name) -> std::optional<int> {
        const QRegularExpression re(QRegularExpression::escape(name) +
                                    QStringLiteral(":\\s*(-?\\d+)"));
        const auto match = re.match(info);
        if (!match.hasMatch())
            return std::nullopt;
        return match.captured(1).toInt();
    };
    const auto x = field(QStringLiteral("Absolute upper-left X"));
    const auto y = field(QStringLiteral("Absolute upper-left Y"));
    const auto w = field(QStringLiteral("Width"));
    const auto h = field(QStringLiteral("Height"));
    if (!x || !y || !w || !h)
        return std::nullopt;
    QRect frame(*x, *y, *w, *h);
    const QString extents = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), idText,
                                                          QStringLiteral("_NET_FRAME_EXTENTS")});
    const QList<int> e = Numbers(extents.section(u'=', 1));
    if (e.size() == 4)
        frame.adjust(-e[0], -e[2], e[1], e[3]);
    return frame;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3)
        return Fail(QStringLiteral("usage: purgomat_popup_e2e x,y,w,h screenshot.png"));
    const QList<int> area = Numbers(args[1]);
    if (area.size() != 4)
        return Fail(QStringLiteral("work area is not x,y,w,h: ") + args[1]);
    const QRect workArea(area[0], area[1], area[2], area[3]);
    const QString screenshot = args[2];

    TAlertPopup popup;
    popup.Config = TAlertConfig::Program();
    // Held up for the screenshot rather than fading out after three seconds.
    popup.Config.AutoHide = false;
    popup.AlertMessages.Add().SetText(
        QStringLiteral("Datei gelöscht:<br>/home/anna/Downloads/Rechnung 2024 (Kopie).tmp"));
    popup.Last();
    popup.Show();

    TAlertWindow* window = popup.Window();
    if (!window)
        return Fail(QStringLiteral("no pop-up window after Show"));
    if (!WaitFor([window] { return window->windowHandle() && window->windowHandle()->isExposed(); },
                 10000))
        return Fail(QStringLiteral("the pop-up was never mapped"));
    // The fade-in runs for real; a screenshot is best taken at full strength.
    WaitFor([&popup] { return !popup.Fading(); }, 5000);

    const int expectedRight = workArea.x() + workArea.width() - 2;
    const int expectedBottom = workArea.y() + workArea.height();
    std::optional<QRect> frame;
    // The window manager may still be placing it; give it a moment to settle.
    const bool placed = WaitFor(
        [&] {
            frame = FrameOnScreen(window->winId());
            return frame && frame->x() + frame->width() == expectedRight &&
                   frame->y() + frame->height() == expectedBottom;
        },
        5000);
    QCoreApplication::processEvents();

    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return Fail(QStringLiteral("no screen"));
    QDir().mkpath(QFileInfo(screenshot).absolutePath());
    if (!screen->grabWindow(0).save(screenshot))
        return Fail(QStringLiteral("could not save ") + screenshot);

    if (!frame)
        return Fail(QStringLiteral("could not read the pop-up's geometry with xwininfo"));
    std::printf("work area %d,%d %dx%d; pop-up frame %d,%d %dx%d; screenshot %s\n", workArea.x(),
                workArea.y(), workArea.width(), workArea.height(), frame->x(), frame->y(),
                frame->width(), frame->height(), qPrintable(screenshot));
    if (!placed)
        return Fail(QStringLiteral("pop-up frame right/bottom edges are %1/%2, expected %3/%4")
                        .arg(frame->x() + frame->width())
                        .arg(frame->y() + frame->height())
                        .arg(expectedRight)
                        .arg(expectedBottom));
    if (frame->size() != QSize(popup.Config.PopupWidth, popup.Config.PopupHeight))
        return Fail(QStringLiteral("pop-up frame is %1 x %2, expected 300 x 100")
                        .arg(frame->width())
                        .arg(frame->height()));

    // No taskbar entry: either the window manager does not manage the window
    // at all (it is not in its client list) or it is told to skip it.
    const QString id = QString::number(window->winId());
    const QString clients =
        Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")});
    const QString state =
        Run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_STATE")});
    static const QRegularExpression hex(QStringLiteral("0x[0-9a-fA-F]+"));
    bool managed = false;
    for (auto it = hex.globalMatch(clients); it.hasNext();)
        managed = managed || it.next().captured().toULongLong(nullptr, 16) == window->winId();
    std::printf("managed by the window manager: %s; %s", managed ? "yes" : "no", qPrintable(state));
    if (managed && !state.contains(QStringLiteral("_NET_WM_STATE_SKIP_TASKBAR")))
        return Fail(QStringLiteral("the pop-up has a taskbar entry"));
    return 0;
}
