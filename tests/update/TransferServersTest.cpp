// Transfers over HTTPS, through a proxy and over FTP.
#include "support/TransferFixture.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace pgm::test {
namespace {

using update::InternetDownload;
using update::Transfer;

// The line the download logs when it ends in error; several tests look for it.
const QString Failed = QStringLiteral("INet download terminated due to error.");

// Two HTTPS servers: one with a certificate for 127.0.0.1, one for another
// name, both from a certificate authority made for the suite.
class HttpsTransferTest : public TransferFixture
{
protected:
    // Made once for the suite. If the certificates fail, no server starts and each SetUp fails
    // with the error. plain_ serves the same root without TLS for the redirect test.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<QTemporaryDir>();
        WriteFile(root_->filePath(QStringLiteral("f.inf")), QByteArrayLiteral("secure"));
        certs_ = MakeTestCertificates(root_->filePath(QStringLiteral("certs")));
        if (!certs_.Ok)
            return;
        good_ = std::make_unique<LocalServer>();
        wrong_ = std::make_unique<LocalServer>();
        plain_ = std::make_unique<LocalServer>();
        const QString script = QStringLiteral("http_server.py");
        good_->Start(script, {QStringLiteral("--root"), root_->path(), QStringLiteral("--cert"),
                              certs_.ServerCert, QStringLiteral("--key"), certs_.ServerKey});
        wrong_->Start(script, {QStringLiteral("--root"), root_->path(), QStringLiteral("--cert"),
                               certs_.WrongNameCert, QStringLiteral("--key"), certs_.WrongNameKey});
        plain_->Start(script, {QStringLiteral("--root"), root_->path()});
    }
    static void TearDownTestSuite()
    {
        good_.reset();
        wrong_.reset();
        plain_.reset();
        root_.reset();
    }
    void SetUp() override
    {
        TransferFixture::SetUp();
        ASSERT_TRUE(certs_.Ok) << certs_.Error.toStdString();
        // A port above zero shows that the server started. Error() says why if it did not.
        ASSERT_GT(good_->Port(), 0) << good_->Error().toStdString();
        ASSERT_GT(wrong_->Port(), 0) << wrong_->Error().toStdString();
        ASSERT_GT(plain_->Port(), 0) << plain_->Error().toStdString();
        // Needed for the one box that the certificate test expects on failure.
        Transfer().MsgHostUnreachable = true;
    }
    // Fetches f.inf from the server; the port setting is the server's.
    bool Fetch(LocalServer& server, const QString& path = QStringLiteral("/files/f.inf"))
    {
        // The URL carries no port, so the ServerPort setting picks the server.
        Transfer().ServerPort = server.Port();
        QFile::remove(Transfer().LogPath);
        const QString target = Scratch(QStringLiteral("f.inf"));
        // Removed first, so that a file left by an earlier call cannot pass the check below.
        QFile::remove(target);
        const bool ok = InternetDownload(QStringLiteral("https://127.0.0.1") + path, target);
        // Success must go with the file holding exactly the served text, and failure without it.
        EXPECT_EQ(ok, ReadAll(target) == QByteArrayLiteral("secure"));
        return ok;
    }

    static std::unique_ptr<QTemporaryDir> root_;
    static TestCertificates certs_;
    static std::unique_ptr<LocalServer> good_, wrong_, plain_;
};
std::unique_ptr<QTemporaryDir> HttpsTransferTest::root_;
TestCertificates HttpsTransferTest::certs_;
std::unique_ptr<LocalServer> HttpsTransferTest::good_, HttpsTransferTest::wrong_,
    HttpsTransferTest::plain_;

TEST_F(HttpsTransferTest, CertificatesAreVerified)
{
    // An empty CaFile means the system store, which lacks the suite's authority. Ignoring the name
    // does not admit a chain from another authority; it only admits the wrong name under the right
    // one.
    struct Case
    {
        const char* Name;
        LocalServer* Server;
        QString CaFile;
        bool IgnoreName;
        bool Ok;
    } const cases[] = {
        {"trusted", good_.get(), certs_.CaFile, false, true},
        {"system store does not know the test authority", good_.get(), QString(), false, false},
        {"another authority", good_.get(), certs_.OtherCaFile, false, false},
        {"another authority, name ignored", good_.get(), certs_.OtherCaFile, true, false},
        {"wrong name", wrong_.get(), certs_.CaFile, false, false},
        {"wrong name ignored", wrong_.get(), certs_.CaFile, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        host_ = FakeUpdateHost{};
        Transfer().CaFile = c.CaFile;
        // The options are set anew in each case, so that the ignore flag of one case does not
        // carry into the next.
        Transfer().InternetOptions = {update::ioKeepConnection};
        if (c.IgnoreName)
            Transfer().InternetOptions.Include(update::ioIgnoreCertificateInvalid);
        EXPECT_EQ(Fetch(*c.Server), c.Ok);
        if (c.Ok)
            continue;
        const QStringList log = LogLines();
        ASSERT_GE(log.size(), 2);
        // All four failures give the same two log lines and one box with the host.
        EXPECT_EQ(log[0], QStringLiteral("Failed to connect to resource."));
        EXPECT_EQ(log[1], QStringLiteral("Error code: 60"));
        ASSERT_EQ(host_.Boxes.size(), 1);
        EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T31 \r127.0.0.1"));
    }
}

TEST_F(HttpsTransferTest, RedirectToPlainHttpOnlyWhenAllowed)
{
    Transfer().CaFile = certs_.CaFile;
    const QString to =
        QStringLiteral("/goto?to=http://127.0.0.1:%1/files/f.inf").arg(plain_->Port());
    // The redirect from HTTPS to plain HTTP is refused by default. Setting ioIgnoreRedirectToHTTP,
    // which replaces the options, lets it be followed.
    EXPECT_FALSE(Fetch(*good_, to));
    EXPECT_TRUE(LogLines().contains(Failed));
    Transfer().InternetOptions = {update::ioIgnoreRedirectToHTTP};
    EXPECT_TRUE(Fetch(*good_, to));
}

class ProxyTransferTest : public TransferFixture
{
protected:
    // proxy.py writes one line per request. SetUp records the count in seen_, so ProxyRequests
    // returns only this test's lines.
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<QTemporaryDir>();
        WriteFile(root_->filePath(QStringLiteral("f.inf")), QByteArrayLiteral("via proxy"));
        origin_ = std::make_unique<LocalServer>();
        proxy_ = std::make_unique<LocalServer>();
        origin_->Start(QStringLiteral("http_server.py"), {QStringLiteral("--root"), root_->path()});
        proxy_->Start(QStringLiteral("proxy.py"));
    }
    static void TearDownTestSuite()
    {
        origin_.reset();
        proxy_.reset();
        root_.reset();
    }
    void SetUp() override
    {
        TransferFixture::SetUp();
        ASSERT_GT(origin_->Port(), 0) << origin_->Error().toStdString();
        ASSERT_GT(proxy_->Port(), 0) << proxy_->Error().toStdString();
        update::TransferState& state = Transfer();
        // Traffic goes through the local proxy with no bypass. The URL in Fetch has no port, so
        // ServerPort leads to the origin.
        state.AccessType = update::atUseProxy;
        state.ProxyServer = QStringLiteral("127.0.0.1");
        state.ProxyPort = QString::number(proxy_->Port());
        state.ProxyBypass = QString();
        state.ServerPort = origin_->Port();
        seen_ = proxy_->Lines().size();
    }
    bool Fetch()
    {
        return InternetDownload(QStringLiteral("http://127.0.0.1/files/f.inf"),
                                Scratch(QStringLiteral("f.inf")));
    }
    QStringList ProxyRequests() { return proxy_->Lines().mid(seen_); }

    static std::unique_ptr<QTemporaryDir> root_;
    static std::unique_ptr<LocalServer> origin_, proxy_;
    qsizetype seen_ = 0;
};
std::unique_ptr<QTemporaryDir> ProxyTransferTest::root_;
std::unique_ptr<LocalServer> ProxyTransferTest::origin_, ProxyTransferTest::proxy_;

TEST_F(ProxyTransferTest, Status407SendsTheProxyCredentials)
{
    Transfer().ProxyUser = QStringLiteral("proxyuser");
    Transfer().ProxyPassword = QStringLiteral("proxysecret");
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(ReadAll(Scratch(QStringLiteral("f.inf"))), QByteArrayLiteral("via proxy"));
    const QStringList requests = ProxyRequests();
    ASSERT_GE(requests.size(), 2);
    // The first request goes without credentials. After the 407 the last one carries them; the
    // proxy marks each line auth=no or auth=yes.
    EXPECT_TRUE(requests.first().endsWith(QStringLiteral("auth=no")));
    EXPECT_TRUE(requests.last().endsWith(QStringLiteral("auth=yes")));
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(ProxyTransferTest, Status407WithoutProxyUserFailsAfterTheSecond)
{
    Transfer().MsgPasswordRequest = true;
    EXPECT_FALSE(Fetch());
    // Without a proxy user there are exactly two requests: the second 407 ends the transfer, and
    // the log names the missing user and the status.
    EXPECT_EQ(ProxyRequests().size(), 2);
    const QStringList log = LogLines();
    EXPECT_TRUE(
        log.contains(QStringLiteral("Password request: no proxy user name is set for 127.0.0.1")));
    EXPECT_TRUE(log.contains(Failed));
    EXPECT_TRUE(log.contains(QStringLiteral("Error code: 407")));
}

TEST_F(ProxyTransferTest, BypassListAndDirectAccessLeaveTheProxyOut)
{
    for (const bool bypass : {true, false}) {
        SCOPED_TRACE(bypass);
        // The bypass list, trailing comma and all, holds the host. atDirect ignores the proxy
        // settings. Both must leave the proxy unasked.
        Transfer().ProxyBypass = bypass ? QStringLiteral("127.0.0.1,") : QString();
        Transfer().AccessType = bypass ? update::atUseProxy : update::atDirect;
        seen_ = proxy_->Lines().size();
        ASSERT_TRUE(Fetch());
        EXPECT_TRUE(ProxyRequests().isEmpty());
    }
}

class FtpTransferTest : public TransferFixture
{
protected:
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<QTemporaryDir>();
        // 60000 bytes in a sub-folder, so that the CWD and the block progress both show.
        WriteFile(root_->filePath(QStringLiteral("dir/f.inf")), Pattern(60000));
        server_ = std::make_unique<LocalServer>();
        server_->Start(QStringLiteral("ftp_server.py"), {QStringLiteral("--root"), root_->path()});
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        root_.reset();
    }
    void SetUp() override
    {
        TransferFixture::SetUp();
        ASSERT_GT(server_->Port(), 0) << server_->Error().toStdString();
        update::TransferState& state = Transfer();
        state.ServerPort = server_->Port();
        state.UserName = QStringLiteral("user");
        state.Password = QStringLiteral("secret");
        // These flags turn on the boxes that the failure test counts.
        state.MsgNoFile = true;
        state.MsgHostUnreachable = true;
        seen_ = server_->Lines().size();
    }
    QStringList Commands() { return server_->Lines().mid(seen_); }

    static std::unique_ptr<QTemporaryDir> root_;
    static std::unique_ptr<LocalServer> server_;
    qsizetype seen_ = 0;
};
std::unique_ptr<QTemporaryDir> FtpTransferTest::root_;
std::unique_ptr<LocalServer> FtpTransferTest::server_;

TEST_F(FtpTransferTest, FetchesPassiveAndBinaryFromTheFolder)
{
    // The port in the address is not used here either.
    const QString target = Scratch(QStringLiteral("f.inf"));
    ASSERT_TRUE(
        InternetDownload(QStringLiteral("ftp://127.0.0.1:%1/dir/f.inf").arg(ClosedPort()), target));
    EXPECT_EQ(ReadAll(target), Pattern(60000));
    // The maximum is the file size, so the size is known before the data arrives.
    EXPECT_EQ(host_.ProgressMaximum, 60000);
    // FtpFolder keeps the folder part of the path with its trailing slash.
    EXPECT_EQ(Transfer().FtpFolder, QStringLiteral("dir/"));
    const QStringList commands = Commands();
    EXPECT_TRUE(commands.contains(QStringLiteral("FTP USER user")));
    EXPECT_TRUE(commands.contains(QStringLiteral("FTP CWD dir")));
    EXPECT_TRUE(commands.contains(QStringLiteral("FTP TYPE I")));
    // The server logs the command and its argument, hence the trailing blank. Passive mode is
    // either EPSV or PASV, and PORT must never be sent.
    EXPECT_TRUE(commands.contains(QStringLiteral("FTP EPSV ")) ||
                commands.contains(QStringLiteral("FTP PASV ")));
    EXPECT_FALSE(commands.contains(QStringLiteral("FTP PORT ")));
    EXPECT_TRUE(LogLines().isEmpty());
}

TEST_F(FtpTransferTest, MissingFileAndRefusedLogin)
{
    EXPECT_FALSE(InternetDownload(QStringLiteral("ftp://127.0.0.1/dir/nope.inf"),
                                  Scratch(QStringLiteral("n"))));
    QStringList log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], QStringLiteral("Failed to open ftp file."));
    ASSERT_EQ(host_.Boxes.size(), 1);
    EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T33 nope.inf"));

    // Host and log are reset, so the second half counts only its own box and lines.
    host_ = FakeUpdateHost{};
    QFile::remove(Transfer().LogPath);
    // A refused login is logged as a connect failure and shows the same box as a failed TLS check.
    Transfer().Password = QStringLiteral("wrong");
    EXPECT_FALSE(InternetDownload(QStringLiteral("ftp://127.0.0.1/dir/f.inf"),
                                  Scratch(QStringLiteral("w"))));
    log = LogLines();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(log[0], QStringLiteral("Failed to connect to resource."))
        << log.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(host_.Boxes.size(), 1);
    EXPECT_EQ(host_.Boxes[0].Text, QStringLiteral("T31 \r127.0.0.1"));
}

} // namespace
} // namespace pgm::test
