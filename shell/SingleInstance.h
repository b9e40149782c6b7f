#pragma once

#include "platform/InstanceLock.h"

#include <QObject>
#include <QString>

class QLocalServer;

namespace pgm::shell {

// One program per data folder. The first copy takes the data folder's lock
// and listens on a local socket in the user's runtime folder; a later start
// finds the lock taken, asks the running copy to show its window and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Outcome
    {
        First,      // this copy runs; ShowRequested reports later starts
        HandedOver, // another copy runs and was asked to show its window
        Refused,    // another copy runs but did not answer (see Error)
        Unguarded,  // no lock could be had: this copy runs without one (see Error)
    };

    explicit SingleInstance(const QString& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Decides whether this copy runs. Waits at most `waitMs` for a running
    // copy that is still starting to listen and to answer.
    Outcome Start(int waitMs = 10000);
    const QString& Error() const { return error_; }
    const QString& SocketName() const { return socketName_; }

Q_SIGNALS:
    // A later start asked for the main window.
    void ShowRequested();

private:
    void Listen();
    bool AskRunningCopy(int waitMs);
    void Serve();

    QString dataFolder_;
    QString socketName_;
    QString error_;
    platform::InstanceLock lock_;
    QLocalServer* server_ = nullptr;
};

} // namespace pgm::shell
