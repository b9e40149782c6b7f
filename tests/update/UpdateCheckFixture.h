#pragma once

#include "tests/update/support/FakeUpdateHost.h"
#include "update/NetUpdater.h"
#include "update/ReleaseManifest.h"
#include "update/ServerStream.h"
#include "update/Signature.h"
#include "update/UpdateHost.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace pgm::update::test {

// The scripted window; a question without a queued answer is answered Yes.
class ScriptedUpdateHost : public pgm::test::FakeUpdateHost
{
public:
    ScriptedUpdateHost()
    {
        DefaultAnswer = true;
        Caption = QStringLiteral("Purgomat 1.0.0");
    }
    void ProcessEvents() override
    {
        FakeUpdateHost::ProcessEvents();
        QCoreApplication::processEvents();
    }
};

// A maker's key of the test's own and signed update information files.
struct UpdateFiles
{
    UpdateFiles() : Keys(GenerateKeyPair())
    {
        EXPECT_TRUE(Folder.isValid());
        EXPECT_EQ(Keys.PublicKey.size(), 32);
    }

    QString PublicKey() const { return QString::fromLatin1(Keys.PublicKey.toBase64()); }
    QString Path(const QString& name) const { return Folder.path() + u'/' + name; }

    static void Write(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    static QByteArray Read(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // An information file offering `version`, with its signature unless told
    // otherwise.
    QByteArray Offer(const QString& name, const QString& version, bool signedByMaker = true,
                     const QString& message = QStringLiteral("Neu: schneller."))
    {
        TnuServer record;
        record.Name = QStringLiteral("nuServer");
        record.Protocol = QStringLiteral("http://");
        record.FilePath = QStringLiteral("127.0.0.1/downloads/files/");
        record.VersionNumber = version;
        record.VersionDate = QStringLiteral("2008-08-25 13:59:04");
        record.UpgradeMsg = message;
        record.ServerFiles.append(TServerFile{QStringLiteral("purgomat"), 10, tdApp, QString()});
        // Every release that installs says its version in ver.ini.
        record.ServerFiles.append(TServerFile{QStringLiteral("ver.ini"), 16, tdApp, QString()});
        return Publish(name, WriteServerStream(record), signedByMaker);
    }

    // The signed release of information file bytes published as `name`:
    // its version and files as the bytes list them, each file's size and
    // hash taken from Released (a file missing there gets a hash that no
    // file has).
    ReleaseManifest ManifestFor(const QString& name, const QByteArray& bytes) const
    {
        TnuServer record;
        ReadServerStream(bytes, record);
        ReleaseManifest manifest;
        manifest.PublishedName = QFileInfo(name).fileName();
        manifest.Version =
            record.VersionNumber.isEmpty() ? QStringLiteral("0") : record.VersionNumber;
        manifest.Expires = Expires;
        manifest.InfoSize = bytes.size();
        manifest.InfoSha256 = Sha256(bytes);
        for (const TServerFile& file : record.ServerFiles) {
            const auto released = Released.constFind(file.FileName);
            manifest.Files.append(
                released == Released.constEnd()
                    ? ReleaseFile{file.FileName, 1, QByteArray(32, '\0')}
                    : ReleaseFile{file.FileName, released->size(), Sha256(*released)});
        }
        return manifest;
    }

    // Puts `bytes` on the server as information file `name`, with the
    // maker's release signature unless told otherwise.
    QByteArray Publish(const QString& name, const QByteArray& bytes, bool signedByMaker = true)
    {
        Write(Path(name), bytes);
        if (signedByMaker)
            Write(Path(name) + QStringLiteral(".sig"),
                  WriteReleaseManifest(ManifestFor(name, bytes), Keys.SecretKey));
        return bytes;
    }

    // The version file the build puts beside the program.
    static void WriteProgramVersion(const QString& programFolder, const QString& version)
    {
        Write(programFolder + QStringLiteral("ver.ini"),
              QStringLiteral("Version=%1\r\n").arg(version).toUtf8());
    }

    QStringList LogLines(const QString& programFolder) const
    {
        QFile file(programFolder + QStringLiteral("nu.log"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QTemporaryDir Folder;
    KeyPair Keys;
    // The files of the releases published next, by the name the
    // information file lists them under.
    QHash<QString, QByteArray> Released;
    QDateTime Expires = QDateTime::currentDateTimeUtc().addDays(90);
};

} // namespace pgm::update::test
