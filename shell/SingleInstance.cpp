/*
 * Keeps one running copy per data folder. Start tries the folder's lock, and the copy that gets it
 * opens a local server whose name comes from the user's runtime folder and the data folder. A
 * later copy that finds the lock busy connects, sends one "show" line and expects one "shown" line
 * back, retrying until its deadline. The running copy emits ShowRequested for each valid request.
 * Without a runtime folder there is no socket name: the first copy does not listen, and later
 * copies are refused.
 */
#include "shell/SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace pgm::shell {
namespace {

const QByteArray ShowRequest = QByteArrayLiteral("show\n");
const QByteArray ShownReply = QByteArrayLiteral("shown\n");
// Nothing we speak is longer; anything else on the socket is dropped.
constexpr qint64 MaxMessage = 64;

} // namespace

// The lock object is only built here; Start is what tries to take it.
SingleInstance::SingleInstance(const QString& dataFolder, QObject* parent)
    : QObject(parent), dataFolder_(dataFolder), lock_(platform::InstanceLockPath(dataFolder))
{
    const platform::RuntimeFolderResult runtime = platform::UserRuntimeFolder();
    if (!runtime.path.isEmpty())
        socketName_ = platform::InstanceSocketName(runtime.path, dataFolder);
    else
        error_ = runtime.error;
}

SingleInstance::~SingleInstance()
{
    // The socket file goes while the lock is still ours, so no new copy's
    // socket is removed by mistake.
    if (server_)
        server_->close();
}

SingleInstance::Outcome SingleInstance::Start(int waitMs)
{
    // The data folder may not exist yet on a first start.
    QDir().mkpath(dataFolder_);
    // One deadline covers all retries, so each attempt gets only the time that is left.
    const QDeadlineTimer deadline(waitMs);
    for (;;) {
        switch (lock_.TryLock()) {
        case platform::InstanceLock::Outcome::Acquired:
            Listen();
            return Outcome::First;
        case platform::InstanceLock::Outcome::Failed:
            error_ = lock_.Error();
            return Outcome::Unguarded;
        case platform::InstanceLock::Outcome::Busy:
            break;
        }
        if (socketName_.isEmpty())
            return Outcome::Refused;
        // A failed ask is retried every 50 ms until the deadline, which covers a holder that has
        // the lock but is not yet listening.
        if (AskRunningCopy(static_cast<int>(deadline.remainingTime())))
            return Outcome::HandedOver;
        // The holder may have ended meanwhile: then the lock is ours next.
        if (deadline.hasExpired()) {
            error_ = QStringLiteral("Purgomat läuft bereits, antwortet aber nicht.");
            return Outcome::Refused;
        }
        QThread::msleep(50);
    }
}

void SingleInstance::Listen()
{
    if (socketName_.isEmpty())
        return;
    // We hold the lock: a socket file left there is a crashed copy's.
    QLocalServer::removeServer(socketName_);
    server_ = new QLocalServer(this);
    // Lets only the current user connect to the socket.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketName_)) {
        error_ = server_->errorString();
        delete server_;
        server_ = nullptr;
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Serve);
}

void SingleInstance::Serve()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A request is read only once a whole line has arrived. More than 64 bytes without a line
        // end, or any line other than "show", aborts the connection.
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > MaxMessage)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(MaxMessage);
            if (line != ShowRequest) {
                socket->abort();
                return;
            }
            Q_EMIT ShowRequested();
            socket->write(ShownReply);
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::AskRunningCopy(int waitMs)
{
    // A negative wait is clamped to 0, which makes the deadline already expired so every wait
    // below fails at once.
    const QDeadlineTimer deadline(qMax(waitMs, 0));
    QLocalSocket socket;
    socket.connectToServer(socketName_);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(ShowRequest);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    // Only the exact reply line counts as handed over; anything else is a failed ask.
    return socket.readLine(MaxMessage) == ShownReply;
}

} // namespace pgm::shell
