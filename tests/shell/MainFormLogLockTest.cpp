// The window starts while another process holds the log's lock (a
// purgomat-clean stopped with Ctrl+Z in a terminal): no error, and none of
// the session's records is lost once the lock is free.
#include "tests/shell/MainFormFixture.h"
#include "tests/support/LockHolder.h"

namespace {

using namespace pgm;
using test::MainFormTest;

TEST_F(MainFormTest, ALogLockHeldAtTheStartIsWaitedForAndNothingIsLost)
{
    Put(Data("FirstStart.ini"), "");
    Put(Data("pgm-settings.ini"), "[Settings]\r\nLogfile=1\r\n");
    test::LockHolder holder(Data("pgm.log"));
    ASSERT_TRUE(holder.Held());

    shell::TMainForm& f = Form();
    f.FormActivate();
    for (const QString& shown : dialogs.shown)
        EXPECT_FALSE(shown.contains(QStringLiteral("pgm.log"))) << qPrintable(shown);
    EXPECT_FALSE(Bytes(Data("pgm.log")).contains("Purgomat started"))
        << "written only once the lock is free";

    holder.LetGo();
    f.close();
    const QByteArray log = Bytes(Data("pgm.log"));
    const qsizetype started = log.indexOf("] Purgomat started >");
    EXPECT_GE(started, 0) << log.constData();
    EXPECT_GT(log.indexOf("] Purgomat closed >"), started) << log.constData();
    EXPECT_TRUE(dialogs.shown.isEmpty()) << qPrintable(dialogs.shown.join(u'\n'));
}

} // namespace
