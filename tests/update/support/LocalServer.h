#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

namespace pgm::test {

// One of the test servers of tests/update/servers, started on 127.0.0.1 with
// a free port and stopped with the object.
class LocalServer
{
public:
    LocalServer() = default;
    ~LocalServer();
    LocalServer(const LocalServer&) = delete;
    LocalServer& operator=(const LocalServer&) = delete;

    // Starts the script (a name in the servers folder) and waits for the port
    // it prints. False, with Error() telling why, when it does not come up.
    bool Start(const QString& script, const QStringList& arguments = {});
    void Stop();

    int Port() const { return port_; }
    QString Error() const { return error_; }
    // The lines the server has printed since it started (after its port).
    QStringList Lines();
    // How many of them begin with prefix.
    int Count(const QString& prefix);

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    QString error_;
    QString pending_;
    QStringList lines_;
};

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

// The Python interpreter that has the servers' modules.
QString PythonProgram();

// A certificate authority and two server certificates made with openssl:
// one for 127.0.0.1 and localhost, one for another name.
struct TestCertificates
{
    bool Ok = false;
    QString Error;
    QString CaFile, ServerCert, ServerKey, WrongNameCert, WrongNameKey, OtherCaFile;
};
TestCertificates MakeTestCertificates(const QString& folder);

} // namespace pgm::test
