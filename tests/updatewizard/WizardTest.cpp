/*
 * Checks the update window TfmWizard: its fixed size and flags, where each control sits, Show and
 * Hide, and how Cancel, Escape and close requests set the cancel flags in the shared Transfer()
 * state. It also checks that server texts display as plain text, that focus passes from the status
 * line to the bar, that the progress bar scales 64-bit byte counts, and that a screenshot can be
 * saved. Because the transfer state is shared by all tests and the wizard reads it when
 * cancelling, the fixture clears its three flags before and after each test.
 */
#include "update/wizard/Wizard.h"
#include "update/Transfer.h"
#include "update/wizard/TellLabel.h"

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

namespace {

using namespace pgm::update;

class WizardTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // Transfer() returns one shared state object, so flags a test sets would otherwise carry
        // into the next test.
        TransferState& state = Transfer();
        state.TransferActive = false;
        state.TransferCancelRequested = false;
        state.CopyCancelRequested = false;
    }
    // Clearing again on the way out keeps a failing test from leaving flags set.
    void TearDown() override { SetUp(); }

    // A fresh wizard for each test, built with the fixture.
    TfmWizard wizard;
};

TEST_F(WizardTest, WindowIsAHiddenFixedDialogWithoutBorderIcons)
{
    EXPECT_FALSE(wizard.isVisible());
    EXPECT_EQ(wizard.windowTitle(), QStringLiteral("Net Update"));
    // Equal size, minimum and maximum mean the window cannot be resized.
    EXPECT_EQ(wizard.size(), QSize(454, 180));
    EXPECT_EQ(wizard.minimumSize(), QSize(454, 180));
    EXPECT_EQ(wizard.maximumSize(), QSize(454, 180));
    const Qt::WindowFlags flags = wizard.windowFlags();
    // Only the window-type bits are compared; the hint bits are checked one by one below.
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
    EXPECT_TRUE(flags & Qt::WindowTitleHint);
    // No border icons and no stay-on-top at construction. Stay-on-top is added only by Show.
    EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint |
                          Qt::WindowStaysOnTopHint));
}

TEST_F(WizardTest, ControlsSitWhereTheFormPutsThem)
{
    // Each entry pairs a control with its expected geometry in wizard coordinates. The name labels
    // failures.
    const struct
    {
        const char* name;
        QWidget* control;
        QRect geometry;
    } places[] = {
        {"Image1", wizard.Image1, QRect(16, 24, 32, 32)},
        {"lblDownloadFile", wizard.lblDownloadFile, QRect(64, 16, 369, 13)},
        {"lblFileName", wizard.lblFileName, QRect(64, 36, 369, 13)},
        {"ProgressCurrentFile", wizard.ProgressCurrentFile, QRect(62, 56, 371, 18)},
        {"source line", wizard.TellLabel1, QRect(64, 80, 364, 13)},
        {"lblFileStatus", wizard.lblFileStatus, QRect(64, 108, 369, 15)},
        {"CancelBtn", wizard.CancelBtn, QRect(356, 147, 75, 24)},
    };
    for (const auto& place : places) {
        ASSERT_NE(place.control, nullptr) << place.name;
        EXPECT_EQ(place.control->parentWidget(), &wizard) << place.name;
        EXPECT_EQ(place.control->geometry(), place.geometry) << place.name;
    }
    EXPECT_EQ(wizard.Bevel1->geometry().top(), 136);
    EXPECT_EQ(wizard.Bevel1->frameShape(), QFrame::HLine);

    const QPixmap icon = wizard.Image1->pixmap();
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon.size(), QSize(32, 32));
    EXPECT_FALSE(wizard.ProgressCurrentFile->isTextVisible()) << "a smooth bar without text";
    // The source line shortens paths so that the file name stays visible.
    EXPECT_EQ(wizard.TellLabel1->EllipseType(), etPathEllipse);
    // The status line is a read-only, frameless QLineEdit, so it looks like a label.
    EXPECT_TRUE(wizard.lblFileStatus->isReadOnly());
    EXPECT_FALSE(wizard.lblFileStatus->hasFrame());
}

TEST_F(WizardTest, ShowSetsCancelAndStayOnTopAndCentres)
{
    // As checked here, the first flag sets stay-on-top, the second enables Cancel, and the string
    // becomes the button caption.
    wizard.Show(true, false, QStringLiteral("Abbrechen"));
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_TRUE(wizard.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(wizard.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_EQ(wizard.CancelBtn->text(), QStringLiteral("Abbrechen"));
    EXPECT_FALSE(wizard.CancelBtn->isEnabled());
    // The window's frame centre must lie within one pixel of the screen centre; the pixel allows
    // for rounding of odd sizes.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QPoint offset = wizard.frameGeometry().center() - screen.center();
    EXPECT_LE(std::abs(offset.x()), 1) << "centred across";
    EXPECT_LE(std::abs(offset.y()), 1) << "centred down";

    wizard.Hide();
    EXPECT_FALSE(wizard.isVisible());
    // A second Show after Hide recomputes the flags: without the first flag, stay-on-top is
    // cleared again.
    wizard.Show(false, true, QStringLiteral("Cancel"));
    EXPECT_TRUE(wizard.isVisible());
    EXPECT_FALSE(wizard.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(wizard.CancelBtn->isEnabled());
    EXPECT_EQ(wizard.CancelBtn->text(), QStringLiteral("Cancel"));
}

// Cancel asks a running download to stop, and otherwise the copy or the
// file loop; the other flag stays as it was.
TEST_F(WizardTest, CancelSetsTheFlagOfWhatRuns)
{
    // Both states run in one wizard, with SetUp clearing the flags between them.
    for (const bool transferActive : {true, false}) {
        SetUp();
        Transfer().TransferActive = transferActive;
        wizard.Show(false, true, QStringLiteral("Abbrechen"));
        QTest::mouseClick(wizard.CancelBtn, Qt::LeftButton);
        EXPECT_EQ(Transfer().TransferCancelRequested, transferActive) << transferActive;
        EXPECT_EQ(Transfer().CopyCancelRequested, !transferActive) << transferActive;
        // Cancel only raises a flag. The window stays open until the running work ends it.
        EXPECT_TRUE(wizard.isVisible()) << "Cancel does not close the window itself";
    }
}

// Escape, a close request and the window system's close all press Cancel,
// and none of them closes the window.
TEST_F(WizardTest, EscapeAndCloseRequestsAreCancel)
{
    // Three ways of asking the window to go away, each tried with Cancel enabled and disabled.
    const struct
    {
        const char* name;
        std::function<void(TfmWizard&)> act;
    } ways[] = {
        {"Escape",
         [](TfmWizard& w) {
             QTest::keyClick(&w, Qt::Key_Escape);
         }},
        {"close()",
         [](TfmWizard& w) {
             // QWidget::close returns false when the close is refused.
             EXPECT_FALSE(w.close());
         }},
        {"window close",
         [](TfmWizard& w) {
             // This goes through the platform window rather than QWidget::close.
             w.windowHandle()->close();
         }},
    };
    for (const auto& way : ways) {
        for (const bool cancelEnabled : {true, false}) {
            SetUp();
            Transfer().TransferActive = true;
            wizard.Show(false, cancelEnabled, QStringLiteral("Abbrechen"));
            way.act(wizard);
            // With Cancel disabled none of the three routes sets the flag, so they all depend on
            // the button being enabled.
            EXPECT_EQ(Transfer().TransferCancelRequested, cancelEnabled)
                << way.name << (cancelEnabled ? "" : " with Cancel disabled");
            EXPECT_TRUE(wizard.isVisible()) << way.name;
        }
    }
}

TEST_F(WizardTest, EnterDoesNotCancel)
{
    wizard.Show(false, true, QStringLiteral("Abbrechen"));
    // Return must not act as a default-button press on Cancel. After SetUp no transfer is active,
    // so a Cancel would have set the copy flag.
    QTest::keyClick(&wizard, Qt::Key_Return);
    EXPECT_FALSE(Transfer().CopyCancelRequested);
}

TEST_F(WizardTest, TextsFromTheServerShowAsText)
{
    // A tag, an image and an entity. As rich text, the tags would be dropped and &amp; turned into
    // a single character.
    const QString markup = QStringLiteral("<b>big</b><img src=x>&amp;.tar");
    wizard.SetFileLine(markup);
    wizard.SetCounterLine(markup);
    wizard.SetSourceLine(markup);
    wizard.SetStatusLine(markup);
    for (QLabel* label : {wizard.lblFileName, wizard.lblDownloadFile}) {
        EXPECT_EQ(label->text(), markup);
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        // Shown as rich text, the tags would vanish and the line be short.
        EXPECT_GE(label->sizeHint().width(), QFontMetrics(label->font()).horizontalAdvance(markup));
    }
    // The source line keeps the markup characters too.
    EXPECT_EQ(wizard.TellLabel1->DisplayedText(), markup);
    EXPECT_EQ(wizard.lblFileStatus->text(), markup);
}

TEST_F(WizardTest, StatusLineHandsItsFocusToTheBar)
{
    wizard.Show(false, true, QStringLiteral("Abbrechen"));
    wizard.activateWindow();
    // Focus changes register only once the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&wizard));
    wizard.CancelBtn->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), wizard.CancelBtn);
    // The tab reason mimics tabbing into the status line. The read-only line passes the focus on
    // to the progress bar.
    wizard.lblFileStatus->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(QApplication::focusWidget(), wizard.ProgressCurrentFile);
    EXPECT_FALSE(wizard.lblFileStatus->hasFocus());
    // Escape still reaches Cancel from there.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // No transfer is active, so Escape sets the copy flag.
    EXPECT_TRUE(Transfer().CopyCancelRequested);
}

TEST_F(WizardTest, ProgressBarFollowsTheBytes)
{
    // Six times INT_MAX plus 5 is beyond QProgressBar's int range, so the wizard has to scale the
    // values down.
    const std::int64_t huge = std::int64_t(INT_MAX) * 6 + 5;
    const struct
    {
        const char* name;
        std::int64_t maximum, position;
        double filled; // share of the bar
    } cases[] = {
        {"half", 1000, 500, 0.5},
        {"start", 1000, 0, 0.0},
        {"done", 1000, 1000, 1.0},
        {"size unknown", 0, 70000, 0.0},
        {"more than the size", 1000, 1500, 1.0},
        {"negative position", 1000, -3, 0.0},
        {"beyond int, a third", huge, huge / 3, 1.0 / 3},
        {"beyond int, done", huge, huge, 1.0},
        {"largest size, a quarter", INT64_MAX, INT64_MAX / 4, 0.25},
    };
    for (const auto& c : cases) {
        wizard.SetProgress(c.maximum, c.position);
        const QProgressBar* bar = wizard.ProgressCurrentFile;
        EXPECT_EQ(bar->minimum(), 0) << c.name;
        ASSERT_GT(bar->maximum(), 0) << c.name << ": a busy bar instead of an empty one";
        EXPECT_GE(bar->value(), 0) << c.name;
        // The filled share is compared, not the raw values, because large sizes are scaled before
        // they reach the bar.
        EXPECT_NEAR(double(bar->value()) / bar->maximum(), c.filled, 1e-6) << c.name;
    }
    // Sizes that fit in an int reach the bar unchanged.
    wizard.SetProgress(1000, 250);
    EXPECT_EQ(wizard.ProgressCurrentFile->maximum(), 1000) << "small sizes are kept exact";
    EXPECT_EQ(wizard.ProgressCurrentFile->value(), 250);
}

// Saves a picture of the window during a download for people to look at.
TEST_F(WizardTest, ScreenshotDuringADownload)
{
    wizard.Show(false, true, QStringLiteral("Abbrechen"));
    wizard.SetCounterLine(QStringLiteral("Datei 2 von 3 wird heruntergeladen"));
    wizard.SetFileLine(QStringLiteral("Datei: purgomat-2.0.tar"));
    wizard.SetSourceLine(QStringLiteral("Quelle: https://updates.example.org/purgomat/releases/"
                                        "2.0/linux-x86_64/purgomat-2.0.tar"));
    wizard.SetProgress(2400000, 1010000);
    wizard.SetStatusLine(QStringLiteral("Zeit: 0:07, Rest: 0:10 (986.33 KB von 2,343.75 KB)"));
    const QImage picture = wizard.grab().toImage();
    // The grab has the window's fixed size times the device pixel ratio.
    EXPECT_EQ(picture.size(), QSize(454, 180) * picture.devicePixelRatio());
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(PURGOMAT_SCREENSHOT_DIR)));
    // The directory macro is joined to "/wizard.png" by adjacent string-literal concatenation.
    const QString file = QStringLiteral(PURGOMAT_SCREENSHOT_DIR "/wizard.png");
    ASSERT_TRUE(picture.save(file));
    EXPECT_EQ(QImage(file).size(), picture.size());
    // Even at this width, the long source URL keeps its file name at the end.
    EXPECT_TRUE(wizard.TellLabel1->DisplayedText().endsWith(QStringLiteral("/purgomat-2.0.tar")));
}

} // namespace
