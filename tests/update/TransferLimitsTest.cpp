// The bounds of one transfer: how many requests it makes and how long it
// may take, whatever the server answers.
#include "support/HttpTransferFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace pgm::test {
namespace {

using update::InternetDownload;
using update::Transfer;

const QString Failed = QStringLiteral("INet download terminated due to error.");

class TransferLimitsTest : public HttpTransferFixture
{
protected:
    // A transfer that outlives its bound would otherwise hold the suite:
    // past giveUpMs it is ended as the program's closing ends it.
    bool Download(const QString& path, const QString& target, int giveUpMs)
    {
        QElapsedTimer clock;
        clock.start();
        host_.OnProcessEvents = [&] {
            if (clock.elapsed() > giveUpMs)
                update::RequestTransferAbort();
        };
        const bool ok = InternetDownload(Url(path), target);
        host_.OnProcessEvents = nullptr;
        elapsedMs_ = clock.elapsed();
        EXPECT_FALSE(update::TransferAbortRequested())
            << "still running after " << giveUpMs << " ms";
        update::ResetTransferAbortForTests();
        return ok;
    }

    qint64 elapsedMs_ = 0;
};

TEST_F(TransferLimitsTest, RefusalsInTurnEndWithinFiveRequests)
{
    struct Case
    {
        const char* Name;
        QString Path;
        QString User, ProxyUser; // set: the library answers the challenges too
        bool ByLimit;            // otherwise a status seen twice in a row ends it first
    } const cases[] = {
        {"401 and 407", QStringLiteral("/alternate/401/407/plain"), {}, {}, true},
        {"404 and 401", QStringLiteral("/alternate/404/401/plain"), {}, {}, true},
        {"401 and 407 with credentials", QStringLiteral("/alternate/401/407/credentials"),
         QStringLiteral("user"), QStringLiteral("proxyuser"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Transfer().UserName = c.User;
        Transfer().Password = QStringLiteral("secret");
        Transfer().ProxyUser = c.ProxyUser;
        Transfer().ProxyPassword = QStringLiteral("secret");
        Transfer().MsgPasswordRequest = true;
        QFile::remove(Transfer().LogPath);
        seen_ = server_->Lines().size();
        const QString target = Scratch(QStringLiteral("refused.inf"));
        EXPECT_FALSE(Download(c.Path, target, 5000));
        const qsizetype requests = Requests(c.Path).size();
        EXPECT_GE(requests, 3); // past the two of a status seen twice
        EXPECT_LE(requests, 5);
        EXPECT_FALSE(QFileInfo::exists(target));
        const QStringList log = LogLines();
        ASSERT_GE(log.size(), 3);
        EXPECT_EQ(log[log.size() - 3], Failed);
        EXPECT_EQ(log.last().startsWith(QStringLiteral("No file after 5 requests")), c.ByLimit)
            << log.last().toStdString();
        EXPECT_TRUE(host_.Boxes.isEmpty());
    }
}

TEST_F(TransferLimitsTest, DrippingServerIsLeftAtTheTimeLimit)
{
    // Bytes keep coming within the shortest time limit. The limit runs on
    // the real clock, so the test waits for the limit itself.
    struct Case
    {
        const char* Name;
        QString Path;
    } const cases[] = {
        {"a byte of the body every 400 ms", QStringLiteral("/drip/400/1/0")},
        {"a byte of a header every 400 ms", QStringLiteral("/driphead/400")},
    };
    // The idle time-out of the program, so that only the time limit ends it.
    Transfer().StallTimeoutSec = 30;
    Transfer().TimeLimitSec = 1;
    Transfer().MsgConnLost = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Transfer().LogPath);
        EXPECT_FALSE(Download(c.Path, Scratch(QStringLiteral("drip.inf")), 15000));
        EXPECT_LT(elapsedMs_, 8000);
        const QStringList log = LogLines();
        EXPECT_TRUE(log.contains(Failed));
        EXPECT_TRUE(log.contains(QStringLiteral("The transfer did not end within 1 seconds.")))
            << log.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(TransferLimitsTest, DataAtTheLeastRateExtendsTheTimeLimit)
{
    struct Case
    {
        const char* Name;
        QString Path; // /drip/<ms>/<bytes>/<count>: about 2.4 s in all
        bool Ok;
    } const cases[] = {
        {"2000 bytes every 300 ms", QStringLiteral("/drip/300/2000/8"), true},
        {"100 bytes every 300 ms", QStringLiteral("/drip/300/100/8"), false},
    };
    Transfer().StallTimeoutSec = 30; // the library's idle check is coarse at 1 s
    Transfer().TimeLimitSec = 1;
    Transfer().MinRate = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QFile::remove(Transfer().LogPath);
        const QString target = Scratch(QStringLiteral("steady.bin"));
        EXPECT_EQ(Download(c.Path, target, 15000), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(ReadAll(target).size(), 16000);
            EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join(QLatin1Char('|')).toStdString();
        } else {
            EXPECT_TRUE(LogLines().contains(Failed));
        }
    }
}

} // namespace
} // namespace pgm::test
