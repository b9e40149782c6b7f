/*
 * Runs update::InternetDownload against the fixture's local HTTP server and checks the results for
 * each kind of answer: the written file, the shared Transfer() state, the calls on the fake host,
 * the requests the server recorded and the lines in the log. Each test sets Transfer() fields
 * before a download and reads them back after it. Setting seen_ to the server's current line count
 * makes Requests look only at lines that come later. So loops that download more than once reset
 * seen_, the log file and host_ before each row, and each case is judged on its own. Table rows
 * run under SCOPED_TRACE, so a failing row is named in the output.
 */
#include "support/HttpTransferFixture.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace pgm::test {
namespace {

using update::InternetDownload;
using update::Transfer;

// The log line a failed download writes; a cancel or an abort writes none, as the cancel and abort
// tests check.
const QString Failed = QStringLiteral("INet download terminated due to error.");

// Adds nothing; the fixture's server, scratch folder and fake host are used as they are.
class HttpTransferTest : public HttpTransferFixture
{};

TEST_F(HttpTransferTest, Status200FetchesTheBodyInBlocksWithProgress)
{
    Transfer().CacheOptions = {update::coAlwaysReload, update::coPragmaNoCache};
    const QString target = Scratch(QStringLiteral("sub/big.bin"));
    ASSERT_TRUE(InternetDownload(Url(QStringLiteral("/files/big.bin")), target));
    EXPECT_EQ(ReadAll(target), Pattern(200000));
    EXPECT_FALSE(Transfer().TransferActive);
    // Reads of at most 24576 bytes, each reported.
    EXPECT_GE(host_.ProgressCalls, 9);
    // 200000 bytes read in blocks of at most 24576 need ceil(200000 / 24576) = 9 reads, hence at
    // least 9 progress calls; the maximum is the announced size and the final position reaches it
    // exactly.
    EXPECT_EQ(host_.ProgressMaximum, 200000);
    EXPECT_EQ(host_.ProgressPosition, 200000);
    // This test sets no file count, so the total in the counter line shows 0.
    EXPECT_EQ(host_.CounterLine, QStringLiteral("Downloading file 1 of 0"));
    EXPECT_TRUE(host_.Boxes.isEmpty());
    // A successful download writes nothing to the log.
    EXPECT_TRUE(LogLines().isEmpty());
    const QStringList requests = Requests(QStringLiteral("/files/big.bin"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(
        requests[0].contains(QStringLiteral("cache=no-cache pragma=no-cache agent=Net Update")))
        << requests[0].toStdString();
    // After a download FileName holds the last path segment and FtpFolder the part before it
    // without the leading slash: /files/big.bin gives files/ and big.bin.
    EXPECT_EQ(Transfer().FileName, QStringLiteral("big.bin"));
    EXPECT_EQ(Transfer().FtpFolder, QStringLiteral("files/"));
}

TEST_F(HttpTransferTest, WithoutCacheOptionsNoCacheHeadersAreSent)
{
    ASSERT_TRUE(
        InternetDownload(Url(QStringLiteral("/files/dir/f.inf")), Scratch(QStringLiteral("f"))));
    const QStringList requests = Requests(QStringLiteral("/files/dir/f.inf"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_TRUE(requests[0].contains(QStringLiteral("cache= pragma= ")));
}

TEST_F(HttpTransferTest, EmptyBodyGivesAnEmptyFileAndUnknownSizeIsLogged)
{
    // An empty body still creates the target file, and no size line is logged for it.
    const QString empty = Scratch(QStringLiteral("empty.inf"));
    ASSERT_TRUE(InternetDownload(Url(QStringLiteral("/files/empty.inf")), empty));
    EXPECT_TRUE(QFileInfo::exists(empty));
    EXPECT_EQ(QFileInfo(empty).size(), 0);
    EXPECT_TRUE(LogLines().isEmpty());

    // /nolength/N serves N bytes without a size header; the download still succeeds but logs the
    // size line and an error-code line.
    const QString url = Url(QStringLiteral("/nolength/5000"));
    ASSERT_TRUE(InternetDownload(url, Scratch(QStringLiteral("n"))));
    EXPECT_EQ(ReadAll(Scratch(QStringLiteral("n"))), Pattern(5000));
    // The trailing | comes from a third, empty entry that LogLines returns after the two real
    // lines.
    EXPECT_EQ(LogLines().join(QLatin1Char('|')).toStdString(),
              (QStringLiteral("Cannot retrieve file size information for ") + url +
               QStringLiteral("|Error code: 0|"))
                  .toStdString());
}

TEST_F(HttpTransferTest, Status404AsksOnceMoreOrShowsTheMissingFile)
{
    // Each row sets whether the missing-file message is on and the run mode, and gives how many
    // requests the server should see and whether a box is shown.
    struct Case
    {
        const char* Name;
        bool MsgNoFile;
        update::TnuRunMode Mode;
        int Requests;
        bool Shown;
    } const cases[] = {
        {"no message", false, update::rmNormal, 2, false},
        {"message", true, update::rmNormal, 1, true},
        {"message but silent", true, update::rmSilent, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh host per row, so box and beep counts from the previous row do not carry over.
        host_ = FakeUpdateHost{};
        Transfer().MsgNoFile = c.MsgNoFile;
        Transfer().RunMode = c.Mode;
        QFile::remove(Transfer().LogPath);
        // Counting server lines from here makes Requests see only this row's requests.
        seen_ = server_->Lines().size();
        const QString target = Scratch(QStringLiteral("missing.inf"));
        EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/files/dir/missing.inf")), target));
        // Two requests mean the 404 was asked for once more; a shown box takes the place of that
        // second try, and silent mode suppresses the box, so the retry happens again.
        EXPECT_EQ(Requests(QStringLiteral("/files/dir/missing.inf")).size(), c.Requests);
        // A failed download leaves no target file behind.
        EXPECT_FALSE(QFileInfo::exists(target));
        ASSERT_EQ(host_.Boxes.size(), c.Shown ? 1 : 0);
        if (c.Shown) {
            EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T33 missing.inf"));
            EXPECT_EQ(host_.Boxes[0].Caption, QStringLiteral("T0 "));
            EXPECT_EQ(host_.Beeps, 1);
        }
        const QStringList log = LogLines();
        // The log is the same in every row: the failure line, the status code, then the answer's
        // status line.
        ASSERT_EQ(log.size(), 3);
        EXPECT_EQ(log[0], Failed);
        EXPECT_EQ(log[1], QStringLiteral("Error code: 404"));
        EXPECT_TRUE(log[2].startsWith(QStringLiteral("HTTP/1.1 404")));
    }
}

TEST_F(HttpTransferTest, Status401SendsTheCredentialsOnlyWhenAUserIsSet)
{
    // Rows vary the user name, ioNoAuthentication and the password-request message; the password
    // is set in every row.
    struct Case
    {
        const char* Name;
        QString User;
        bool NoAuthentication;
        bool PasswordRequest;
        bool Ok;
    } const cases[] = {
        {"user", QStringLiteral("user"), false, false, true},
        {"no user", QString(), false, false, false},
        {"no user, password request", QString(), false, true, false},
        {"user, no authentication", QStringLiteral("user"), true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Transfer().UserName = c.User;
        Transfer().Password = QStringLiteral("secret");
        Transfer().MsgPasswordRequest = c.PasswordRequest;
        // Options are assigned afresh each row, so ioNoAuthentication from one row cannot reach
        // the next.
        Transfer().InternetOptions = {update::ioKeepConnection};
        if (c.NoAuthentication)
            Transfer().InternetOptions.Include(update::ioNoAuthentication);
        QFile::remove(Transfer().LogPath);
        seen_ = server_->Lines().size();
        const QString target = Scratch(QStringLiteral("auth.inf"));
        // Removed so that a file left by an earlier successful row cannot pass for this row's
        // result.
        QFile::remove(target);
        EXPECT_EQ(InternetDownload(Url(QStringLiteral("/auth/dir/f.inf")), target), c.Ok);
        const QStringList requests = Requests(QStringLiteral("/auth/dir/f.inf"));
        if (c.Ok) {
            EXPECT_EQ(ReadAll(target), QByteArrayLiteral("[update]\r\n"));
            ASSERT_GE(requests.size(), 2);
            // The first request goes without credentials; only after the 401 does a request with
            // them follow.
            EXPECT_TRUE(requests.first().contains(QStringLiteral("auth=no")));
            EXPECT_TRUE(requests.last().contains(QStringLiteral("auth=yes")));
            EXPECT_TRUE(LogLines().isEmpty());
            continue;
        }
        // Without credentials the request goes twice and the second 401 ends it.
        ASSERT_EQ(requests.size(), 2);
        EXPECT_FALSE(requests.join(QLatin1Char(' ')).contains(QStringLiteral("auth=yes")));
        EXPECT_FALSE(QFileInfo::exists(target));
        const QStringList log = LogLines();
        // The password-request line appears exactly in the row that switches that message on; it
        // names the server's address.
        EXPECT_EQ(
            log.contains(QStringLiteral("Password request: no user name is set for 127.0.0.1")),
            c.PasswordRequest);
        // As with the 404, the failure line is followed by two more lines, so it sits third from
        // the end.
        EXPECT_EQ(log.size() >= 3 ? log[log.size() - 3] : QString(), Failed);
        // A refused login shows no box in any row.
        EXPECT_TRUE(host_.Boxes.isEmpty());
    }
}

TEST_F(HttpTransferTest, Status400LogsItsTwoLines)
{
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/bad")), Scratch(QStringLiteral("bad"))));
    EXPECT_EQ(Requests(QStringLiteral("/bad")).size(), 1);
    const QStringList log = LogLines();
    // A 400 logs five lines: the status name with its code, its description, then the failure line
    // and the two lines after it.
    ASSERT_EQ(log.size(), 5);
    EXPECT_EQ(log[0], QStringLiteral("Error: HTTP_STATUS_BAD_REQUEST, Error code: 400."));
    EXPECT_EQ(
        log[1],
        QStringLiteral("The request could not be processed by the server due to invalid syntax."));
    EXPECT_EQ(log[2], Failed);
}

TEST_F(HttpTransferTest, ConnectionLostMidBodyIsLoggedAndShownWhenSwitchedOn)
{
    // Runs with the lost-connection message on and off: the log line and the box follow the
    // switch, while the failure line is logged either way.
    for (const bool connLost : {true, false}) {
        SCOPED_TRACE(connLost);
        host_ = FakeUpdateHost{};
        Transfer().MsgConnLost = connLost;
        QFile::remove(Transfer().LogPath);
        // The /cut/ path breaks the connection partway through the body.
        EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/cut/100000/30000/part.bin")),
                                      Scratch(QStringLiteral("part.bin"))));
        const QStringList log = LogLines();
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.contains(QStringLiteral("Connection lost downloading file: part.bin")),
                  connLost);
        EXPECT_TRUE(log.contains(Failed));
        ASSERT_EQ(host_.Boxes.size(), connLost ? 1 : 0);
        if (connLost) {
            EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T34 part.bin"));
            EXPECT_EQ(host_.Boxes[0].Caption, QStringLiteral("T0 "));
        }
    }
}

TEST_F(HttpTransferTest, HungServerEndsByTheStallTimeoutWhileEventsAreProcessed)
{
    // Switched on, so a stall ends with the lost-connection line and the box checked below.
    Transfer().MsgConnLost = true;
    QElapsedTimer clock;
    clock.start();
    // /hang never finishes its answer, so the download has to give up on its own.
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/hang")), Scratch(QStringLiteral("hang"))));
    // Ending in under ten seconds with at least five event pumps in between shows the wait is
    // bounded and keeps the host's events running.
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_GE(host_.Pumps, 5);
    EXPECT_TRUE(LogLines().contains(QStringLiteral("Connection lost downloading file: hang")));
    ASSERT_EQ(host_.Boxes.size(), 1);
    EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T34 hang"));
}

TEST_F(HttpTransferTest, CancelAskedAndAnswered)
{
    // WarnOnCancel decides whether a question is asked; Answer is the reply queued for it.
    struct Case
    {
        const char* Name;
        bool WarnOnCancel;
        bool Answer;
        bool Ok;
        int Questions;
    } const cases[] = {
        {"No goes on", true, false, true, 1},
        {"Yes ends", true, true, false, 1},
        {"without warning ends", false, false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host_ = FakeUpdateHost{};
        host_.Answers = {c.Answer};
        // The first event pump sets the cancel flag, as a click on cancel during the transfer
        // would.
        host_.OnProcessEvents = [this] {
            if (host_.Pumps == 1)
                Transfer().TransferCancelRequested = true;
        };
        Transfer().WarnOnCancel = c.WarnOnCancel;
        // Cleared in case an earlier row left it set.
        Transfer().TransferCancelRequested = false;
        QFile::remove(Transfer().LogPath);
        const QString target = Scratch(QStringLiteral("c.bin"));
        EXPECT_EQ(InternetDownload(Url(QStringLiteral("/files/big.bin")), target), c.Ok);
        // A No lets the download run to its end and succeed; a Yes, or a cancel with no warning,
        // ends it with false.
        EXPECT_EQ(host_.Questions(), c.Questions);
        if (c.Questions) {
            EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T32 "));
            EXPECT_EQ(host_.Boxes[0].Caption, QStringLiteral("T0 "));
            EXPECT_EQ(host_.Boxes[0].Icon, update::TMsgIcon::Question);
            EXPECT_EQ(host_.Beeps, 1);
        }
        if (c.Ok) {
            EXPECT_EQ(ReadAll(target), Pattern(200000));
            // After a No the cancel flag is found cleared again.
            EXPECT_FALSE(Transfer().TransferCancelRequested);
        }
        // A cancel is no error.
        EXPECT_FALSE(LogLines().contains(Failed));
        // TransferActive is off again however the download ended.
        EXPECT_FALSE(Transfer().TransferActive);
    }
}

TEST_F(HttpTransferTest, BodyPastItsBoundFailsTheTransfer)
{
    // KnownSize and MaxBytes are the two bounds; each row sets one of them and leaves the other at
    // 0.
    struct Case
    {
        const char* Name;
        QString Path;
        std::int64_t KnownSize, MaxBytes;
    } const cases[] = {
        {"endless body, unknown size", QStringLiteral("/endless"), 0, 100000},
        {"longer than the known size", QStringLiteral("/files/big.bin"), 50000, 0},
        {"unknown size above the bound", QStringLiteral("/files/big.bin"), 0, 100000},
        {"more than told by the known size", QStringLiteral("/nolength/70000"), 50000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Transfer().KnownSize = c.KnownSize;
        Transfer().MaxBytes = c.MaxBytes;
        QFile::remove(Transfer().LogPath);
        const QString target = Scratch(QStringLiteral("bound.bin"));
        QFile::remove(target);
        EXPECT_FALSE(InternetDownload(Url(c.Path), target));
        // std::max picks the row's one nonzero bound, so with 50000 and 0 the file may hold at
        // most 50000 bytes.
        EXPECT_LE(QFileInfo(target).size(), std::max(c.KnownSize, c.MaxBytes));
        // (after the size line when the size is not known)
        const QStringList log = LogLines();
        // /files/big.bin sends a size header, so only /endless, which has no KnownSize, logs the
        // size lines first: 6 lines instead of 3.
        ASSERT_EQ(log.size(),
                  c.KnownSize == 0 && c.Path != QStringLiteral("/files/big.bin") ? 6 : 3);
        EXPECT_EQ(log[log.size() - 3], Failed);
        // The last line tells that the body grew larger than its bound.
        EXPECT_TRUE(log.last().contains(QStringLiteral("larger than"))) << log.last().toStdString();
    }
}

TEST_F(HttpTransferTest, RedirectsAreFollowedWithinTheirLimit)
{
    // The redirect to /files/dir/f.inf is followed and yields that file's content.
    ASSERT_TRUE(InternetDownload(Url(QStringLiteral("/redirect/files/dir/f.inf")),
                                 Scratch(QStringLiteral("r.inf"))));
    EXPECT_EQ(ReadAll(Scratch(QStringLiteral("r.inf"))), QByteArrayLiteral("[update]\r\n"));

    // /loop keeps redirecting; the download stops after a bounded number of hops, seen here as 2
    // to 5 requests, and fails.
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/loop")), Scratch(QStringLiteral("loop"))));
    const int loops = int(Requests(QStringLiteral("/loop")).size());
    EXPECT_GE(loops, 2);
    EXPECT_LE(loops, 5);
    EXPECT_TRUE(LogLines().contains(Failed));

    // With ioNoAutoRedirect the redirect is not followed, so its target is never requested.
    Transfer().InternetOptions = {update::ioNoAutoRedirect};
    // Resets the count so the request made by the first download in this test does not show up.
    seen_ = server_->Lines().size();
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/redirect/files/dir/f.inf")),
                                  Scratch(QStringLiteral("n.inf"))));
    EXPECT_TRUE(Requests(QStringLiteral("/files/dir/f.inf")).isEmpty());
}

TEST_F(HttpTransferTest, JunkAnswerFails)
{
    // The /junk answer cannot be read as a response, and the failure line comes first in the log.
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/junk")), Scratch(QStringLiteral("junk"))));
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], Failed);
}

TEST_F(HttpTransferTest, ThePortSettingWinsOverThePortOfTheAddress)
{
    // A port nothing listens on is put into the address; the request still reaches the fixture's
    // server, so the port setting is what gets used.
    const int closed = ClosedPort();
    const QString path = QStringLiteral("/files/dir/f.inf");
    ASSERT_TRUE(InternetDownload(QStringLiteral("http://127.0.0.1:%1%2").arg(closed).arg(path),
                                 Scratch(QStringLiteral("f.inf"))));
    EXPECT_EQ(Transfer().FileName, QStringLiteral("f.inf"));
    // UrlPath keeps its leading slash, unlike FtpFolder.
    EXPECT_EQ(Transfer().UrlPath, path);
    EXPECT_EQ(Requests(path).size(), 1);

    // And the other way round: the server's port in the address does not help.
    Transfer().ServerPort = closed;
    Transfer().MsgHostUnreachable = true;
    QFile::remove(Transfer().LogPath);
    EXPECT_FALSE(InternetDownload(Url(path), Scratch(QStringLiteral("g.inf"))));
    const QStringList log = LogLines();
    ASSERT_GE(log.size(), 4);
    // Refused connections log their own text and code first; with MsgHostUnreachable on, one box
    // names the host after a \r.
    EXPECT_EQ(log[0], QStringLiteral("Failed to connect to resource."));
    EXPECT_EQ(log[1], QStringLiteral("Error code: 7"));
    EXPECT_EQ(log[log.size() - 3], Failed);
    ASSERT_EQ(host_.Boxes.size(), 1);
    EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T31 \r127.0.0.1"));
    EXPECT_EQ(host_.Boxes[0].Caption, QStringLiteral("T0 "));
    EXPECT_EQ(host_.Beeps, 1);
}

TEST_F(HttpTransferTest, OneTransferAtATimeAndNoneAfterTheAbort)
{
    // A second download started from the event pump fails at once.
    int nested = -1;
    // The pump runs inside the outer download; the nested call is made once and must fail without
    // sending a request.
    host_.OnProcessEvents = [&] {
        if (nested < 0)
            nested = InternetDownload(Url(QStringLiteral("/files/dir/f.inf")),
                                      Scratch(QStringLiteral("x")))
                         ? 1
                         : 0;
    };
    ASSERT_TRUE(
        InternetDownload(Url(QStringLiteral("/files/big.bin")), Scratch(QStringLiteral("a.bin"))));
    EXPECT_EQ(nested, 0);
    EXPECT_TRUE(Requests(QStringLiteral("/files/dir/f.inf")).isEmpty());

    // Closing the program ends the transfer without a question or error line...
    host_.OnProcessEvents = [] {
        // Every pump asks for the abort that closing the program requests.
        update::RequestTransferAbort();
    };
    // Set together with the abort; the checks below find no question, box or log line as a result.
    Transfer().TransferCancelRequested = true;
    Transfer().MsgConnLost = true;
    EXPECT_FALSE(InternetDownload(Url(QStringLiteral("/hang")), Scratch(QStringLiteral("h"))));
    EXPECT_EQ(host_.Questions(), 0);
    EXPECT_TRUE(host_.Boxes.isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
    EXPECT_FALSE(Transfer().TransferActive);
    // ...and no later one reaches the server.
    EXPECT_FALSE(
        InternetDownload(Url(QStringLiteral("/files/empty.inf")), Scratch(QStringLiteral("e"))));
    // The abort stays in force: a later download fails before sending any request.
    EXPECT_TRUE(Requests(QStringLiteral("/files/empty.inf")).isEmpty());
}

TEST_F(HttpTransferTest, NoConnectionMeansNoAttempt)
{
    // The probe reports no connection, so the download fails without contacting the server and
    // without logging.
    update::SetConnectivityProbe([] { return false; });
    EXPECT_FALSE(
        InternetDownload(Url(QStringLiteral("/files/empty.inf")), Scratch(QStringLiteral("e"))));
    EXPECT_TRUE(Requests(QStringLiteral("/files/empty.inf")).isEmpty());
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(HttpTransferTest, ALinkInPlaceOfTheLocalFileIsReplacedNotFollowed)
{
    const QString victim = Scratch(QStringLiteral("victim"));
    // The target is made a link to a file with known content.
    WriteFile(victim, QByteArrayLiteral("keep me"));
    const QString target = Scratch(QStringLiteral("f.inf"));
    ASSERT_TRUE(QFile::link(victim, target));
    ASSERT_TRUE(InternetDownload(Url(QStringLiteral("/files/dir/f.inf")), target));
    // The download replaced the link with a regular file and left the linked file untouched.
    EXPECT_FALSE(QFileInfo(target).isSymLink());
    EXPECT_EQ(ReadAll(target), QByteArrayLiteral("[update]\r\n"));
    EXPECT_EQ(ReadAll(victim), QByteArrayLiteral("keep me"));
}

TEST_F(HttpTransferTest, FileLocation)
{
    const QString source = root_->filePath(QStringLiteral("dir/f.inf"));
    ASSERT_TRUE(
        InternetDownload(QStringLiteral("file://") + source, Scratch(QStringLiteral("l.inf"))));
    EXPECT_EQ(ReadAll(Scratch(QStringLiteral("l.inf"))), QByteArrayLiteral("[update]\r\n"));

    // A missing local file shows the same missing-file box as a 404, but logs that the file could
    // not be opened.
    Transfer().MsgNoFile = true;
    EXPECT_FALSE(
        InternetDownload(QStringLiteral("file://") + root_->filePath(QStringLiteral("none.inf")),
                         Scratch(QStringLiteral("none.inf"))));
    ASSERT_EQ(host_.Boxes.size(), 1);
    EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T33 none.inf"));
    const QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], QStringLiteral("Failed to open file."));
}

TEST_F(HttpTransferTest, UnusableAddressesFail)
{
    // An unsupported scheme, text that is not an address and an empty string each fail, log
    // something and leave no transfer active.
    for (const QString& url :
         {QStringLiteral("gopher://127.0.0.1/x"), QStringLiteral("not an address"), QString()}) {
        SCOPED_TRACE(url.toStdString());
        QFile::remove(Transfer().LogPath);
        EXPECT_FALSE(InternetDownload(url, Scratch(QStringLiteral("u"))));
        EXPECT_FALSE(LogLines().isEmpty());
        EXPECT_FALSE(Transfer().TransferActive);
    }
}

} // namespace
} // namespace pgm::test
