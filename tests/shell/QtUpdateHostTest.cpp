// The update's boxes in the real window system's terms: a question asked
// while the download window shows belongs in front of it.
#include "shell/QtUpdateHost.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

using namespace pgm;

// Without the download window, a box's parent is the main window. While the download window shows,
// the question's parent is a different window, and that window is visible.
TEST(QtUpdateHost, ABoxBelongsToTheDownloadWindowWhileItShows)
{
    QWidget main;
    main.show();
    shell::QtUpdateHost host(&main);

    QWidget* owner = nullptr;
    // A zero-delay timer runs inside the modal box's own event loop. There it records the box's
    // parent and clicks the chosen button. So it must be queued before the blocking call that
    // opens the box.
    const auto answerAndNote = [&owner](QMessageBox::StandardButton answer) {
        QTimer::singleShot(0, [answer, &owner] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            owner = box->parentWidget();
            box->button(answer)->click();
        });
    };

    answerAndNote(QMessageBox::Ok);
    host.ShowMessage(QStringLiteral("text"), QStringLiteral("caption"),
                     update::TMsgIcon::Information);
    EXPECT_EQ(owner, &main) << "without the download window: the main window";

    // From here until `HideWizard`, boxes are expected to belong to the download window.
    host.ShowWizard(true, true, QStringLiteral("Abbrechen"));
    answerAndNote(QMessageBox::Cancel);
    EXPECT_FALSE(host.AskOkCancel(QStringLiteral("Abbrechen?"), QStringLiteral("caption"),
                                  update::TMsgIcon::Question));
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner, &main) << "in front of the download window, not behind it";
    EXPECT_TRUE(owner->isVisible());

    answerAndNote(QMessageBox::Yes);
    EXPECT_TRUE(
        host.AskYesNo(QStringLiteral("?"), QStringLiteral("caption"), update::TMsgIcon::Question));
    EXPECT_NE(owner, &main);
    // Closes the download window this test opened.
    host.HideWizard();
}

} // namespace
