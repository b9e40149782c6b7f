#pragma once

#include "UpdateCheckFixture.h"

#include "update/InstallInfo.h"
#include "update/NetUpdater.h"
#include "update/Transfer.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

namespace pgm::update::test {

// An update offered from a file location, with the program folder, a
// stand-in updater that writes down how it was started, and the signed
// files of the new version.
class InstallTest : public ::testing::Test
{
protected:
    InstallTest()
        : program(files.Path(QStringLiteral("prog/"))),
          server(files.Path(QStringLiteral("server/"))), updater(host, files.PublicKey(), program)
    {
        QDir().mkpath(program);
        QDir().mkpath(server);
        Transfer() = TransferState{};
        // Tests of one process share the user's temp folder.
        QFile::remove(InstallInfoPath(GetTempFolder()));
        updater.CheckTimer().stop();
        updater.SetURLProtocol(pFILE);
        updater.SetURLPath(server);
        updater.AccessType = atDirect;
        updater.ProgramFile = program + QStringLiteral("purgomat");
        UpdateFiles::Write(updater.ProgramFile, "old program");
        // It takes over as the real one does: its journal appears in the
        // program folder. Its arguments are written whole under a name of
        // their own and renamed into place, so that "started" is complete
        // the moment it exists.
        const QByteArray started = QFile::encodeName(files.Path(QStringLiteral("started")));
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + started +
                                  ".part' && mv '" + started + ".part' '" + started + "'\n: > '" +
                                  QFile::encodeName(program + InstallJournalName) + "'\n";
        UpdateFiles::Write(program + UpdaterName, script);
        QFile::setPermissions(program + UpdaterName,
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        record.Name = QStringLiteral("nuServer");
        record.Protocol = QStringLiteral("file://");
        record.FilePath = server + QStringLiteral("files/");
        record.VersionNumber = QStringLiteral("2.0.0");
        record.VersionDate = QStringLiteral("2026-12-12 12:00:00");
        record.UpgradeMsg = QStringLiteral("Neu");
    }

    ~InstallTest() override
    {
        ResetTransferAbortForTests();
        SetConnectivityProbe({});
    }

    // A file of the new version, as the release lists it.
    void Serve(const QString& name, const QByteArray& bytes, TnuTargetDir dir = tdApp,
               const QString& sub = QString())
    {
        UpdateFiles::Write(record.FilePath + name, bytes);
        files.Released[name] = bytes;
        record.ServerFiles.append({name, bytes.size(), dir, sub});
    }

    // The information file and its release signature; the release lists
    // ver.ini with its version unless the test says otherwise.
    void Publish()
    {
        bool listed = false;
        for (const TServerFile& file : record.ServerFiles)
            listed = listed || file.FileName == QStringLiteral("ver.ini");
        if (ListVersionFile && !listed && record.UpgradeMethod != umRedirectToURL) {
            // Served from the test's own folder only; a test that fetches
            // over the web lists ver.ini itself.
            ASSERT_TRUE(record.FilePath.startsWith(files.Folder.path()))
                << "list ver.ini before FilePath becomes an address";
            Serve(QStringLiteral("ver.ini"),
                  QStringLiteral("Version=%1\r\n").arg(record.VersionNumber).toUtf8());
        }
        files.Publish(QStringLiteral("server/update_01.inf"), WriteServerStream(record));
    }
    bool ListVersionFile = true;

    QStringList Log() const { return files.LogLines(program); }
    QString Temp() const { return Transfer().TempFolder; }

    QStringList Started()
    {
        QElapsedTimer clock;
        clock.start();
        const QString path = files.Path(QStringLiteral("started"));
        while (!QFile::exists(path) && clock.elapsed() < 5000)
            QThread::msleep(20);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        lines.removeLast();
        return lines;
    }

    ScriptedUpdateHost host;
    UpdateFiles files;
    QString program;
    QString server;
    TNetUpdater updater;
    TnuServer record;
};

} // namespace pgm::update::test
