// A check against a server that lies, trickles, oversizes or redirects:
// every one ends within the check's bounds, with its own cause in the box,
// and the window's Cancel ends it at once.
#include "UpdateCheckFixture.h"

#include "support/LocalServer.h"
#include "update/Transfer.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

using test::ScriptedUpdateHost;
using test::UpdateFiles;

class CheckBoundsTest : public ::testing::Test
{
protected:
    CheckBoundsTest()
        : programFolder(files.Path(QStringLiteral("program/"))),
          updater(host, files.PublicKey(), programFolder)
    {
        QDir().mkpath(programFolder);
        Transfer() = TransferState{};
        SetConnectivityProbe([] { return true; });
        EXPECT_TRUE(web.Start(QStringLiteral("http_server.py"),
                              {QStringLiteral("--root"), files.Path(QStringLiteral("www"))}))
            << web.Error().toStdString();
        updater.CheckTimer().stop();
        updater.AccessType = atDirect;
        updater.Port = web.Port();
        updater.ShowMessages = {mAskUpgrade, mPromptCancel, mConnLost, mHostUnreachable, mNoFile};
        // The check's clock runs a hundred times faster than the wall clock:
        // its minute is over in 0.6 s, the transfers' own limits are not.
        clock.start();
        SetTickSource([this] { return clock.elapsed() * 100; });
    }
    ~CheckBoundsTest() override
    {
        SetTickSource({});
        SetConnectivityProbe({});
    }

    // Asks for the information at `path` + `file` on the test server.
    void Check(const QString& path, const QString& file, bool onRequest)
    {
        updater.SetURLPath(QStringLiteral("127.0.0.1/") + path);
        updater.URLFile = file;
        if (onRequest)
            updater.ShowMessages.Include(mNoUpdateAvailable);
        else
            updater.ShowMessages.Exclude(mNoUpdateAvailable);
        updater.CheckForUpdate(onRequest);
    }

    QStringList Log() const { return files.LogLines(programFolder); }

    ScriptedUpdateHost host;
    UpdateFiles files;
    QString programFolder;
    TNetUpdater updater;
    pgm::test::LocalServer web;
    QElapsedTimer clock;
};

TEST_F(CheckBoundsTest, EachLyingServerEndsTheCheckWithItsOwnCause)
{
    // A signed information file that is too large, and one with a signature
    // that trickles.
    UpdateFiles::Write(files.Path(QStringLiteral("www/big.inf")), QByteArray(100 * 1024, 'x'));
    files.Offer(QStringLiteral("www/pgm_update.inf"), QStringLiteral("9.0"));
    struct Case
    {
        const char* Name;
        QString Path, File;
        UpdateProblem Problem;
    } cases[] = {
        {"announces more than 64 KiB", QStringLiteral("files/"), QStringLiteral("big.inf"),
         UpdateProblem::InformationTooLarge},
        {"sends more than 64 KiB unannounced", QStringLiteral("nolength/"), QStringLiteral("70000"),
         UpdateProblem::InformationTooLarge},
        {"trickles a byte now and then", QStringLiteral("drip/100/1/"), QStringLiteral("0"),
         UpdateProblem::TooSlow},
        {"trickles the signature", QStringLiteral("slowsig/"), QStringLiteral("pgm_update.inf"),
         UpdateProblem::TooSlow},
        {"redirects to a local file", QStringLiteral("goto?to=file:///etc/"),
         QStringLiteral("passwd"), UpdateProblem::RefusedRedirect},
        {"redirects to ftp", QStringLiteral("goto?to=ftp://127.0.0.1/"), QStringLiteral("x"),
         UpdateProblem::RefusedRedirect},
        {"redirects to itself", QString(), QStringLiteral("loop"), UpdateProblem::TooManyRequests},
    };
    for (const auto& c : cases) {
        for (const bool onRequest : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (onRequest ? ", on request" : ", at start"));
            host.Boxes.clear();
            QFile::remove(programFolder + QStringLiteral("nu.log"));
            Check(c.Path, c.File, onRequest);
            EXPECT_FALSE(updater.Checking());
            EXPECT_EQ(updater.Server().VersionNumber, QString());
            EXPECT_FALSE(Log().isEmpty());
            // The check at start only logs; on request one box names the cause.
            if (!onRequest) {
                EXPECT_TRUE(host.Boxes.isEmpty());
                continue;
            }
            ASSERT_EQ(host.Boxes.size(), 1) << Log().join(u'|').toStdString();
            EXPECT_EQ(host.Boxes[0].Problem, c.Problem) << Log().join(u'|').toStdString();
            EXPECT_EQ(host.Boxes[0].Icon, TMsgIcon::Error);
        }
        EXPECT_TRUE(QDir(Transfer().TempFolder).entryList(QDir::Files).isEmpty())
            << "what the check fetched stays";
    }
}

TEST_F(CheckBoundsTest, CancelEndsARunningCheckAtOnceAndSilently)
{
    QList<bool> running;
    QObject::connect(&updater, &TNetUpdater::CheckRunningChanged,
                     [&running](bool now) { running.append(now); });
    host.OnProcessEvents = [this] {
        if (Transfer().TransferActive)
            updater.CancelCheck();
    };
    Check(QStringLiteral("drip/100/1/"), QStringLiteral("0"), true);
    EXPECT_EQ(running, (QList<bool>{true, false}));
    EXPECT_TRUE(host.Boxes.isEmpty()) << "no question, no box after the user's own cancel";
    EXPECT_TRUE(Log().contains(QStringLiteral("Update check cancelled by user.")))
        << Log().join(u'|').toStdString();
}

} // namespace
} // namespace pgm::update
