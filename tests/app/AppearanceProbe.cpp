// appearance_probe NAME SHOT-FOLDER [--dark] [--too-small] [--light-surfaces]
//
// Builds the real main window on a scratch data folder under a real X server
// and window manager and checks what the user gets to see and press: every
// text readable against what is behind it (from the server's pixels) and
// with room to show whole, the window placed within the screen's free area,
// the Tab order, the links' keys, and the log viewer's search opened from its
// link. Leaves screenshots NAME*.png.
//
// --dark           the palette must be dark (the dark style loaded)
// --too-small      the window must not fit: its title bar at the area's top left
// --light-surfaces paints the light surfaces whatever the palette: the
//                  contrast check must fail then (it is all that runs)
#include "shell/MainForm.h"
#include "tests/app/AppearanceChecks.h"
#include "tests/shell/FakeDialogs.h"
#include "widgets/Gradient.h"
#include "widgets/LinkLabel.h"
#include "widgets/PictureLink.h"
#include "widgets/Surfaces.h"

#include "logging/viewer/LogViewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstdio>

namespace pgm::probe {
namespace {

// Every failure of the run, in order; main returns 1 when any is listed here.
QStringList failures;

// Prints and flushes at once, so each failure appears in order among the tables even if the
// process ends abruptly later.
void Fail(const QString& what)
{
    std::printf("FAIL: %s\n", qPrintable(what));
    std::fflush(stdout);
    failures.append(what);
}

void Put(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folder first: the section drops the last path component, so
    // "/t/data/a.ini" gives "/t/data".
    QDir().mkpath(path.section(u'/', 0, -2));
    QFile file(path);
    // A file that cannot be opened, or is written short, counts as a failure, but the run goes on.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        Fail(QStringLiteral("cannot write ") + path);
}

// A usual account: two watched folders, a few filters, a log with successes
// and failures; no first-start warning.
void StoreAccount(const QString& home, const QString& data)
{
    // encodeName gives the file system's bytes for the paths, so they go into Folders.ini and the
    // log as raw bytes.
    const QByteArray downloads = QFile::encodeName(home + QStringLiteral("/Downloads"));
    const QByteArray thumbnails = QFile::encodeName(home + QStringLiteral("/.cache/thumbnails"));
    QDir().mkpath(QString::fromUtf8(downloads));
    QDir().mkpath(QString::fromUtf8(thumbnails));
    // The same version string that main writes into the program folder's ver.ini.
    Put(data + QStringLiteral("FirstStart.ini"), "Version=1.0.3\r\n");
    Put(data + QStringLiteral("pgm-settings.ini"),
        "[Settings]\r\nAktiviert=0\r\nShowMessages=1\r\nLogfile=1\r\n");
    Put(data + QStringLiteral("Folders.ini"), downloads + "\r\n" + thumbnails + "\r\n");
    Put(data + QStringLiteral("FoldersState.ini"), "1\r\n1\r\n");
    Put(data + QStringLiteral("Files.ini"), "*.tmp\r\n*.part\r\nthumbs.db\r\n*.crdownload\r\n");
    // Has as many lines as Files.ini, with the last one 0.
    Put(data + QStringLiteral("FileState.ini"), "1\r\n1\r\n1\r\n0\r\n");
    // CheckLogViewer counts on this content: three lines name the Downloads folder, and two of
    // those are the only "Error deleting file" lines. So the search finds 3 matches, and the
    // failures filter keeps 2 lines.
    Put(data + QStringLiteral("pgm.log"),
        "[13.12.2026 09:00:01] Purgomat started >\r\n"
        "[13.12.2026 09:15:02] File successfully deleted > " +
            downloads + "/setup.tmp\r\n" + "[13.12.2026 09:15:02] Error deleting file > " +
            downloads + "/film.part\r\n" + "[13.12.2026 09:15:03] File successfully deleted > " +
            thumbnails + "/normal/a1.png\r\n" + "[13.12.2026 09:30:01] Error deleting file > " +
            downloads + "/video.crdownload\r\n" + "[13.12.2026 09:30:02] Purgomat closed >\r\n");
}

// What the old windows did: the light surfaces whatever the palette.
void PaintLightSurfaces(shell::TMainForm& form)
{
    // A palette built from a light grey, so SurfaceColor gives the light surface colours whatever
    // the application's palette is.
    const QPalette light(QColor(240, 240, 240));
    form.Background->SetStartColor(widgets::SurfaceColor(widgets::Surface::GradientStart, light));
    form.Background->SetEndColor(widgets::SurfaceColor(widgets::Surface::GradientEnd, light));
    const QString field =
        widgets::BackgroundRule(widgets::SurfaceColor(widgets::Surface::Field, light));
    // The field surface goes on the check boxes and the count-down label, and the strong field on
    // the two radio buttons.
    for (QWidget* w : std::initializer_list<QWidget*>{
             form.ActivateCheckBox, form.MinimiertCheckBox, form.LogCheckBox, form.MessagesCheckbox,
             form.MinimiertStartCheckBox, form.CountDownlabel})
        w->setStyleSheet(field);
    const QString strong =
        widgets::BackgroundRule(widgets::SurfaceColor(widgets::Surface::StrongField, light));
    form.DirectDeleteRB->setStyleSheet(strong);
    form.TrashcanRB->setStyleSheet(strong);
}

// Formats a rectangle as width x height + x + y, for example 800x600+10+20.
QString Rect(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// The frame lies within the free area of the screen, centred in it; or, where
// the screen is too small, its top left (the title bar's start) is there.
void CheckPlacement(const QWidget& form, bool tooSmall)
{
    // Compares the frame, window manager decorations included, with the available geometry, which
    // is the screen minus what is reserved by panels.
    const QRect area = form.screen()->availableGeometry();
    const QRect frame = form.frameGeometry();
    // The window's size in physical pixels is printed for the log only.
    const QSize pixels = form.size() * form.devicePixelRatio();
    std::printf("screen %s, free area %s, frame %s, window %s (%dx%d pixels)\n",
                qPrintable(Rect(form.screen()->geometry())), qPrintable(Rect(area)),
                qPrintable(Rect(frame)), qPrintable(Rect(form.geometry())), pixels.width(),
                pixels.height());
    const bool fits = frame.width() <= area.width() && frame.height() <= area.height();
    // The expectation and the outcome must agree: --too-small demands a window that does not fit,
    // and without it the window must fit. A mismatch ends the check.
    if (tooSmall != !fits) {
        Fail(QStringLiteral("the window %1 on this screen")
                 .arg(QString::fromLatin1(fits ? "fits" : "does not fit")));
        return;
    }
    // When the window does not fit, only the frame's top left is checked.
    if (!fits) {
        if (frame.topLeft() != area.topLeft())
            Fail(QStringLiteral("frame %1 does not start at the free area's top left %2")
                     .arg(Rect(frame), Rect(area)));
        return;
    }
    if (!area.contains(frame))
        Fail(QStringLiteral("frame %1 reaches out of the free area %2")
                 .arg(Rect(frame), Rect(area)));
    // Off the centre by half the difference of the gaps on either side. The
    // frame is only guessed before the window manager adds it: a few pixels.
    const int dx = ((frame.left() - area.left()) - (area.right() - frame.right())) / 2;
    // For example, an area spanning x 0 to 1919 and a frame spanning 400 to 1399 leave gaps of 400
    // and 520, so dx is -60, 60 pixels left of centre. More than 4 either way fails.
    const int dy = ((frame.top() - area.top()) - (area.bottom() - frame.bottom())) / 2;
    std::printf("off the centre by %d, %d\n", dx, dy);
    if (std::abs(dx) > 4 || std::abs(dy) > 4)
        Fail(QStringLiteral("frame %1 is not centred in %2 (%3, %4)")
                 .arg(Rect(frame), Rect(area))
                 .arg(dx)
                 .arg(dy));
}

void SaveShot(const ScreenShot& shot, const QRect& logical, const QString& path)
{
    // The logical rectangle becomes screen-relative and then physical. It is clipped to the image,
    // so a frame partly off the screen still saves its visible part.
    const QRect part =
        QRect(QPointF(logical.topLeft() - shot.screen.topLeft()).toPoint() * shot.scale,
              logical.size() * shot.scale) &
        shot.image.rect();
    // A failed save is a failure of the run.
    if (!shot.image.copy(part).save(path))
        Fail(QStringLiteral("cannot save ") + path);
}

QString FocusName()
{
    const QWidget* focus = QApplication::focusWidget();
    // Gives the focused widget's object name, or "(none)" when no widget has focus.
    return focus == nullptr ? QStringLiteral("(none)") : focus->objectName();
}

// Walks the Tab order with real key presses, forwards and back, and compares
// the focused controls with the table.
void CheckTabOrder(shell::TMainForm& form)
{
    // The product pictures take turns: the one on show stays for the walk.
    form.Timer2.stop();
    QString picture;
    // The last visible picture is the one expected at the table's empty place; its name stays
    // empty if none is visible.
    for (const widgets::TPictureLink* image : form.Images)
        if (image->isVisible())
            picture = image->objectName();
    // Disabled: never stopped at. Of the two radio buttons, the checked one.
    if (form.AbortButton->isEnabled() || form.UndoButton->isEnabled() ||
        form.BitBtn2->isEnabled() || !form.DirectDeleteRB->isChecked())
        Fail(QStringLiteral("the window is not in the state the Tab table is for"));
    // The expected focus order starting from BitBtn1. The walk wraps back to BitBtn1, so these 26
    // entries take 26 presses each way.
    const char* const table[] = {"BitBtn1",
                                 "FolderCheckListBox",
                                 "PathMarkAllBtn",
                                 "PathMarkNoneBtn",
                                 "PathDeleteBtn",
                                 "StartButton",
                                 "PreviewButton",
                                 "ActivateCheckBox",
                                 "MinimiertCheckBox",
                                 "LogCheckBox",
                                 "LinkLabel2",
                                 "MessagesCheckbox",
                                 "MinimiertStartCheckBox",
                                 "ZeitintervallEdit",
                                 "DirectDeleteRB",
                                 "ConditionsButton",
                                 nullptr, // the product picture on show
                                 "OpenFilterButton",
                                 "ExtensionEdit",
                                 "ExtensionButton",
                                 "FileCheckListBox",
                                 "FilterAddAllBtn",
                                 "FilterAddNoneBtn",
                                 "FilterDeleteBtn",
                                 "Imagenew1",
                                 "LinkLabel1"};
    QStringList expected;
    for (const char* entry : table)
        expected.append(entry != nullptr ? QString::fromLatin1(entry) : picture);
    for (const bool back : {false, true}) {
        // Each direction starts from BitBtn1, and the wait lets focus arrive before the first
        // press.
        form.BitBtn1->setFocus(Qt::OtherFocusReason);
        WaitUntil([&] { return QApplication::focusWidget() == form.BitBtn1; }, 2000);
        std::printf("%s from BitBtn1:\n", back ? "Shift+Tab" : "Tab");
        for (qsizetype step = 1; step <= expected.size(); ++step) {
            // Forward, step 1 expects index 1 and step 26 wraps to index 0 (BitBtn1). Backward,
            // step 1 expects index 25 (LinkLabel1) and step 26 again index 0.
            const qsizetype at =
                back ? (expected.size() - step) % expected.size() : step % expected.size();
            const QWidget* before = QApplication::focusWidget();
            PressKeys(back ? QStringLiteral("shift+Tab") : QStringLiteral("Tab"));
            // Waits for focus to move. If it has not moved after 2 seconds, the unchanged focus is
            // compared and reported as wrong.
            WaitUntil([&] { return QApplication::focusWidget() != before; }, 2000);
            const QString got = FocusName();
            const bool ok = got == expected[at];
            std::printf("  %2lld  %-24s %-24s%s\n", static_cast<long long>(step),
                        qPrintable(expected[at]), qPrintable(got), ok ? "" : "  WRONG");
            if (!ok)
                Fail(QStringLiteral("%1 step %2: focus on %3, expected %4")
                         .arg(QString::fromLatin1(back ? "Shift+Tab" : "Tab"))
                         .arg(step)
                         .arg(got, expected[at]));
        }
    }
    std::fflush(stdout);
}

// The links that open a web page do so on Enter and on Space.
void CheckLinkKeys(shell::TMainForm& form, QList<QUrl>& opened)
{
    QWidget* picture = nullptr;
    for (widgets::TPictureLink* image : form.Images)
        if (image->isVisible())
            picture = image;
    // The visible product picture, the new-products image and the first link label.
    QWidget* const links[] = {picture, form.Imagenew1, form.LinkLabel1};
    for (QWidget* link : links) {
        for (const char* key : {"Return", "space"}) {
            // Each key gets a fresh focus on the link. opened is filled by the openUrl hook that
            // main installs, so exactly one more entry within 3 seconds means a page was opened.
            link->setFocus(Qt::TabFocusReason);
            WaitUntil([&] { return link->hasFocus(); }, 2000);
            const qsizetype before = opened.size();
            PressKeys(QString::fromLatin1(key));
            const bool ok = WaitUntil([&] { return opened.size() == before + 1; }, 3000);
            std::printf("%-10s on %-12s %s\n", key, qPrintable(link->objectName()),
                        ok ? qPrintable(opened.last().toString()) : "opened nothing");
            if (!ok)
                Fail(QStringLiteral("%1 on %2 opened nothing")
                         .arg(QString::fromLatin1(key), link->objectName()));
        }
    }
}

// The k-th (from 0) place of `word` in `text`, ignoring case.
int Occurrence(const QString& text, const QString& word, int k)
{
    // Each search starts one past the previous match. In "a b a", the word "a" with k 1 gives 4;
    // fewer than k + 1 matches give -1.
    int at = -1;
    for (int i = 0; i <= k; ++i) {
        at = static_cast<int>(text.indexOf(word, at + 1, Qt::CaseInsensitive));
        if (at < 0)
            return -1;
    }
    return at;
}

// In the open log viewer: Ctrl+F, a word, Enter twice, Shift+Enter, and the
// failures filter, all from the keyboard.
void CheckLogViewer(logging::TfLog& viewer, const QString& name, const QString& shots)
{
    // The viewer must be active for the keys from xdotool to reach it.
    if (!QTest::qWaitForWindowActive(&viewer, 10000))
        Fail(QStringLiteral("the log viewer did not become active"));
    // Ctrl+F must move focus to the search field before anything is typed.
    PressKeys(QStringLiteral("ctrl+f"));
    if (!WaitUntil([&] { return viewer.SearchEdit->hasFocus(); }, 3000))
        Fail(QStringLiteral("Ctrl+F did not focus the search field"));
    const QString word = QStringLiteral("downloads");
    TypeText(word);
    // The word arrives one key every 60 ms, so the wait lets every letter land before the matches
    // are checked.
    WaitUntil([&] { return viewer.SearchEdit->text() == word; }, 5000);
    struct Step
    {
        const char* keys;
        int current; // from 0
    };
    // Typing selects match 0, each Return moves to the next, and Shift+Return goes back one, so
    // the expected positions are 0, 1, 2 and 1.
    const Step steps[] = {{nullptr, 0}, {"Return", 1}, {"Return", 2}, {"shift+Return", 1}};
    // The unfiltered log text, kept for locating matches and for the comparison after the filter
    // is turned off.
    const QString all = viewer.Memo1->toPlainText();
    // StoreAccount's log names the Downloads folder on three lines.
    const int count = static_cast<int>(all.count(word, Qt::CaseInsensitive));
    if (count != 3)
        Fail(QStringLiteral("the log shows %1 times \"%2\", not 3").arg(count).arg(word));
    for (const Step& step : steps) {
        if (step.keys != nullptr) {
            // Each key press is taken as handled once the hit label changes, or after 2 seconds.
            const QString before = viewer.TrefferLabel->text();
            PressKeys(QString::fromLatin1(step.keys));
            WaitUntil([&] { return viewer.TrefferLabel->text() != before; }, 2000);
        }
        // The label counts from 1, so after the first Return it must read "2 von 3 Treffern".
        const QString label = QStringLiteral("%1 von %2 Treffern").arg(step.current + 1).arg(count);
        // The text cursor position must equal the start of the expected match, found with
        // Occurrence in the same text.
        const int at = viewer.Memo1->textCursor().position();
        const int wanted = Occurrence(all, word, step.current);
        std::printf("log search %-13s label \"%s\", cursor %d (match at %d)\n",
                    step.keys ? step.keys : "(typed)", qPrintable(viewer.TrefferLabel->text()), at,
                    wanted);
        if (viewer.TrefferLabel->text() != label || at != wanted)
            Fail(QStringLiteral("log search after %1: \"%2\" at %3, expected \"%4\" at %5")
                     .arg(QString::fromLatin1(step.keys ? step.keys : "typing"),
                          viewer.TrefferLabel->text())
                     .arg(at)
                     .arg(label)
                     .arg(wanted));
    }
    // The viewer gets its own screenshot and contrast table. Its disabled texts are gathered in
    // skipped but not printed.
    QStringList skipped;
    const ScreenShot shot = GrabScreen(viewer.screen());
    SaveShot(shot, viewer.frameGeometry(), shots + u'/' + name + QStringLiteral("-log.png"));
    std::printf("log viewer texts:\n");
    for (const QString& low : CheckContrast(shot, TextAreas(&viewer, skipped)))
        Fail(QStringLiteral("log viewer: %1 is hard to read").arg(low));

    // "Nur Fehler anzeigen" by its mnemonic: only the two failures stay.
    PressKeys(QStringLiteral("alt+n"));
    WaitUntil([&] { return viewer.FehlerCheckBox->isChecked(); }, 2000);
    const QString failuresOnly = viewer.Memo1->toPlainText();
    // Empty lines are dropped. Both failure lines name the Downloads folder, so the search still
    // in the field counts 2 hits.
    const QStringList lines = failuresOnly.split(u'\n', Qt::SkipEmptyParts);
    std::printf("failures only (%lld lines), label \"%s\"\n", static_cast<long long>(lines.size()),
                qPrintable(viewer.TrefferLabel->text()));
    if (lines.size() != 2 || failuresOnly.contains(QStringLiteral("successfully")) ||
        failuresOnly.contains(QStringLiteral("Purgomat started")) ||
        lines.filter(QStringLiteral("Error deleting file")).size() != 2)
        Fail(QStringLiteral("the failures filter shows: ") + failuresOnly);
    if (!viewer.TrefferLabel->text().endsWith(QStringLiteral("von 2 Treffern")))
        Fail(QStringLiteral("with the filter the label says ") + viewer.TrefferLabel->text());
    PressKeys(QStringLiteral("alt+n"));
    WaitUntil([&] { return !viewer.FehlerCheckBox->isChecked(); }, 2000);
    // With the filter off, the text must match the first full text exactly.
    if (viewer.Memo1->toPlainText() != all)
        Fail(QStringLiteral("without the filter the log is not shown whole again"));
    // Escape should close the viewer, which CheckLogLink then verifies.
    PressKeys(QStringLiteral("Escape"));
}

// Enter on "Log anzeigen" opens the viewer; it runs modally, so its checks
// start from a timer once it shows.
void CheckLogLink(shell::TMainForm& form, const QString& name, const QString& shots)
{
    // Enter goes to LinkLabel2, so it must have focus first.
    form.LinkLabel2->setFocus(Qt::TabFocusReason);
    WaitUntil([&] { return form.LinkLabel2->hasFocus(); }, 2000);
    bool checked = false;
    // Polled every 100 ms. The first tick that finds the viewer visible stops the timer, so the
    // checks run once, nested inside the viewer's modal event loop.
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!form.fLog->isVisible())
            return;
        poll.stop();
        CheckLogViewer(*form.fLog, name, shots);
        checked = true;
    });
    poll.start();
    PressKeys(QStringLiteral("Return"));
    // Allows a minute, because this wait covers the whole nested check run and all its own waits.
    if (!WaitUntil([&] { return checked; }, 60000))
        Fail(QStringLiteral("Enter on LinkLabel2 did not open the log viewer"));
    poll.stop();
    // If Escape left the viewer open, it is closed here so the probe can finish.
    if (!WaitUntil([&] { return !form.fLog->isVisible(); }, 5000)) {
        Fail(QStringLiteral("Escape did not close the log viewer"));
        form.fLog->close();
    }
}

} // namespace
} // namespace pgm::probe

int main(int argc, char** argv)
{
    using namespace pgm;
    using namespace pgm::probe;
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // NAME and SHOT-FOLDER are required; a missing one exits with 2, apart from the 1 used for
    // failed checks.
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: appearance_probe NAME SHOT-FOLDER [options]\n");
        return 2;
    }
    const QString name = args[1];
    const QString shots = args[2];
    const bool dark = args.contains(QStringLiteral("--dark"));
    const bool tooSmall = args.contains(QStringLiteral("--too-small"));
    const bool lightSurfaces = args.contains(QStringLiteral("--light-surfaces"));
    QDir().mkpath(shots);

    const QPalette palette = QApplication::palette();
    // Prints the environment the checks ran in: style, palette colours, platform and scale.
    std::printf("style %s, window %s, text %s, platform %s, scale %g\n",
                qPrintable(QApplication::style()->name()),
                qPrintable(palette.color(QPalette::Window).name()),
                qPrintable(palette.color(QPalette::WindowText).name()),
                qPrintable(QGuiApplication::platformName()),
                QGuiApplication::primaryScreen()->devicePixelRatio());
    // xcb is Qt's X11 platform; the pixel checks and xdotool depend on it.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        Fail(QStringLiteral("not on an X server"));
    // --dark must match the palette that actually loaded.
    if (dark != widgets::IsDarkPalette(palette))
        Fail(dark ? QStringLiteral("the dark style did not load: the palette is light")
                  : QStringLiteral("the palette is dark"));

    // Everything the form reads and writes lives in this temporary folder, which is removed when
    // main returns.
    QTemporaryDir dir;
    const QString home = dir.path() + QStringLiteral("/home");
    // Ends in a slash because StoreAccount appends file names directly.
    const QString data = dir.path() + QStringLiteral("/data/Valdrion/Purgomat/");
    StoreAccount(home, data);
    shell::MainFormPaths paths;
    paths.dataFolder = data;
    paths.programFolder = dir.path() + QStringLiteral("/prog/");
    paths.programFile = paths.programFolder + QStringLiteral("purgomat");
    QList<QUrl> opened;
    // URLs are recorded instead of opened, and CheckLinkKeys counts them.
    paths.openUrl = [&opened](const QUrl& url) {
        opened.append(url);
    };
    Put(paths.programFolder + QStringLiteral("ver.ini"), "Version=1.0.3\r\n");
    test::FakeDialogs dialogs;

    shell::TMainForm form(dialogs, paths);
    if (lightSurfaces)
        PaintLightSurfaces(form);
    form.show();
    // Up to 10 seconds for the window to appear on the screen.
    if (!QTest::qWaitForWindowExposed(&form, 10000))
        Fail(QStringLiteral("the window was not exposed"));
    // Framed by the window manager, placed again if need be, and active.
    WaitUntil([&] { return form.frameGeometry() != form.geometry(); }, 5000);
    // Half a second for the window manager to finish placing the window. It is then activated, so
    // that key presses reach it.
    QTest::qWait(500);
    form.activateWindow();
    if (!QTest::qWaitForWindowActive(&form, 10000))
        Fail(QStringLiteral("the window did not become active"));
    QTest::qWait(300);

    // With --light-surfaces only the contrast check decides: placement and the keyboard checks are
    // skipped, and cut texts are printed without failing.
    if (!lightSurfaces)
        CheckPlacement(form, tooSmall);
    const ScreenShot shot = GrabScreen(form.screen());
    // The saved image is named NAME.png inside the shot folder.
    SaveShot(shot, form.frameGeometry(), shots + u'/' + name + QStringLiteral(".png"));
    QStringList skipped;
    const QList<TextArea> areas = TextAreas(&form, skipped);
    std::printf("main window texts (disabled, not measured: %s):\n",
                qPrintable(skipped.join(QStringLiteral(", "))));
    const QStringList low = CheckContrast(shot, areas);
    if (!low.isEmpty())
        Fail(QStringLiteral("hard to read: ") + low.join(QStringLiteral(", ")));
    std::printf("texts cut short:\n");
    const QStringList cut = CutTexts(&form);
    if (!cut.isEmpty() && !lightSurfaces)
        Fail(QStringLiteral("cut short: ") + cut.join(QStringLiteral(", ")));

    if (!lightSurfaces) {
        CheckTabOrder(form);
        CheckLinkKeys(form, opened);
        CheckLogLink(form, name, shots);
        // Any box the form asked for during the checks is a failure.
        for (const QString& shown : dialogs.shown)
            Fail(QStringLiteral("a box was shown: ") + shown);
    }
    std::printf("%s: %s\n", qPrintable(name),
                failures.isEmpty() ? "all checks passed"
                                   : qPrintable(QStringLiteral("%1 failed").arg(failures.size())));
    // 0 when every check passed, 1 otherwise.
    return failures.isEmpty() ? 0 : 1;
}
