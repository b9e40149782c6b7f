/*
 * Starts Python test server scripts as child processes, learns each one's port from the "PORT n"
 * line it prints, and gathers its later stdout lines for tests to inspect. It also makes test
 * certificates with the openssl tool and finds a loopback port nothing listens on. Start always
 * stops any earlier process first, and Stop sets the port back to 0. Lines keeps a partial last
 * line in pending_ until its newline arrives, and Count counts over everything Lines has gathered.
 */
#include "LocalServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pgm::test {

LocalServer::~LocalServer()
{
    // Kills the child, so no server outlives the object.
    Stop();
}

QString PythonProgram()
{
    // The system interpreter has the distribution's packages (pyftpdlib);
    // one first on the PATH may not.
    const QString system = QStringLiteral("/usr/bin/python3");
    return QFileInfo::exists(system) ? system : QStringLiteral("python3");
}

bool LocalServer::Start(const QString& script, const QStringList& arguments)
{
    Stop();
    process_ = std::make_unique<QProcess>();
    // The server's stderr goes straight to the test's stderr; only stdout is read, for the PORT
    // line and the later lines.
    process_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The script path is the compile-time servers folder joined with the name, followed by the
    // caller's arguments.
    process_->start(PythonProgram(),
                    QStringList{QStringLiteral(PURGOMAT_UPDATE_TEST_SERVERS "/") + script} +
                        arguments);
    if (!process_->waitForStarted(10000)) {
        error_ = QStringLiteral("cannot start ") + script + QStringLiteral(": ") +
                 process_->errorString();
        return false;
    }
    // The wait for the port line is bounded by 15 s, on top of the 10 s start wait.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (process_->canReadLine()) {
            const QString line = QString::fromUtf8(process_->readLine()).trimmed();
            // Lines before the PORT line are read and dropped, so they never reach Lines(). "PORT
            // 40123" gives port_ 40123, while a non-number after "PORT " gives 0 and Start returns
            // false.
            if (line.startsWith(QStringLiteral("PORT "))) {
                port_ = line.mid(5).toInt();
                return port_ > 0;
            }
            continue;
        }
        // Checked only when no full line is waiting, so a PORT line printed just before the
        // process exits is still read.
        if (process_->state() != QProcess::Running) {
            error_ = script + QStringLiteral(" ended before it told its port");
            return false;
        }
        // Waits at most 100 ms, so the deadline and the process state are checked again often.
        process_->waitForReadyRead(100);
    }
    error_ = script + QStringLiteral(" did not tell its port in time");
    return false;
}

void LocalServer::Stop()
{
    if (!process_)
        return;
    // Kills rather than asks, then waits up to 5 s for the process to finish before the object is
    // deleted.
    if (process_->state() != QProcess::NotRunning) {
        process_->kill();
        process_->waitForFinished(5000);
    }
    process_.reset();
    port_ = 0;
}

QStringList LocalServer::Lines()
{
    if (process_) {
        // The server prints a line before it answers, so by the time a
        // transfer has ended the line is in the pipe.
        while (process_->waitForReadyRead(20)) {
        }
        pending_ += QString::fromUtf8(process_->readAllStandardOutput());
        // Only text up to the last newline becomes lines. A pending "a\nb\nc" adds "a" and "b" and
        // keeps "c" for a later call; empty lines are dropped.
        const qsizetype end = pending_.lastIndexOf(QLatin1Char('\n'));
        if (end >= 0) {
            lines_ += pending_.left(end).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            pending_.remove(0, end + 1);
        }
    }
    // After Stop, process_ is null and the lines already gathered are still returned.
    return lines_;
}

int LocalServer::Count(const QString& prefix)
{
    int count = 0;
    // Goes through Lines(), so counting pulls in any new output first.
    for (const QString& line : Lines())
        count += line.startsWith(prefix) ? 1 : 0;
    return count;
}

namespace {

bool RunOpenssl(const QStringList& arguments, QString& error)
{
    QProcess openssl;
    openssl.setProcessChannelMode(QProcess::MergedChannels);
    openssl.start(QStringLiteral("openssl"), arguments);
    // A timeout after 30 s, a crash or a non-zero exit all fail, and the message carries the
    // command and its merged output.
    if (!openssl.waitForFinished(30000) || openssl.exitStatus() != QProcess::NormalExit ||
        openssl.exitCode() != 0) {
        error = QStringLiteral("openssl ") + arguments.join(QLatin1Char(' ')) +
                QStringLiteral(": ") + QString::fromLocal8Bit(openssl.readAll());
        return false;
    }
    return true;
}

bool MakeCa(const QString& dir, const QString& name, QString& error)
{
    // Makes a self-signed certificate with an EC P-256 key, valid for 2 days. The key is
    // unencrypted (-nodes) and is written to dir/name.key, the certificate to dir/name.pem.
    return RunOpenssl({QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=Purgomat test ") + name, QStringLiteral("-keyout"),
                       dir + QLatin1Char('/') + name + QStringLiteral(".key"),
                       QStringLiteral("-out"),
                       dir + QLatin1Char('/') + name + QStringLiteral(".pem")},
                      error);
}

bool MakeServerCert(const QString& dir, const QString& name, const QString& altNames,
                    QString& error)
{
    const QString base = dir + QLatin1Char('/') + name;
    // The extension file gives the subject alternative names and marks the certificate as not a
    // CA; it is passed to the signing step with -extfile.
    QFile extensions(base + QStringLiteral(".ext"));
    if (!extensions.open(QIODevice::WriteOnly)) {
        error = QStringLiteral("cannot write ") + extensions.fileName();
        return false;
    }
    extensions.write("subjectAltName=" + altNames.toUtf8() + "\nbasicConstraints=CA:FALSE\n");
    extensions.close();
    // Two openssl runs: a new key and request, then signing that request with ca.pem and ca.key
    // from the same folder. MakeCa for "ca" must therefore have run first. -CAcreateserial writes
    // a serial file beside the CA.
    return RunOpenssl({QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-newkey"),
                       QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                       QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                       QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                       QStringLiteral("-keyout"), base + QStringLiteral(".key"),
                       QStringLiteral("-out"), base + QStringLiteral(".csr")},
                      error) &&
           RunOpenssl({QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                       base + QStringLiteral(".csr"), QStringLiteral("-CA"),
                       dir + QStringLiteral("/ca.pem"), QStringLiteral("-CAkey"),
                       dir + QStringLiteral("/ca.key"), QStringLiteral("-CAcreateserial"),
                       QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-extfile"),
                       base + QStringLiteral(".ext"), QStringLiteral("-out"),
                       base + QStringLiteral(".pem")},
                      error);
}

} // namespace

TestCertificates MakeTestCertificates(const QString& folder)
{
    TestCertificates certs;
    QDir().mkpath(folder);
    // "ca" is made before the two server certificates because both are signed with it. The ||
    // chain stops at the first failure, leaving Ok false, Error set and no paths filled.
    // "wrongname" is signed by the same CA but names only wrong.example.
    if (!MakeCa(folder, QStringLiteral("ca"), certs.Error) ||
        !MakeCa(folder, QStringLiteral("otherca"), certs.Error) ||
        !MakeServerCert(folder, QStringLiteral("server"),
                        QStringLiteral("IP:127.0.0.1,DNS:localhost"), certs.Error) ||
        !MakeServerCert(folder, QStringLiteral("wrongname"), QStringLiteral("DNS:wrong.example"),
                        certs.Error))
        return certs;
    certs.Ok = true;
    certs.CaFile = folder + QStringLiteral("/ca.pem");
    certs.OtherCaFile = folder + QStringLiteral("/otherca.pem");
    certs.ServerCert = folder + QStringLiteral("/server.pem");
    certs.ServerKey = folder + QStringLiteral("/server.key");
    certs.WrongNameCert = folder + QStringLiteral("/wrongname.pem");
    certs.WrongNameKey = folder + QStringLiteral("/wrongname.key");
    return certs;
}

} // namespace pgm::test

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pgm::test {

// Binds a TCP socket on loopback to port 0 so the kernel picks a free port, reads that port back,
// then closes the socket without ever listening. Returns 0 when bind or getsockname fails.
int ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace pgm::test
