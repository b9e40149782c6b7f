// The release tool as the maker runs it: each test starts the real executable
// in a folder of its own.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pgm::update {

struct ToolRun
{
    int Status = -1;
    QString Out;
    QString Err;
    QByteArray Raw; // standard output and standard error as written
};

inline ToolRun Tool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(PURGOMAT_RELEASE_TOOL), args);
    ToolRun run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "the tool did not end normally";
        return run;
    }
    run.Status = process.exitCode();
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    run.Out = QString::fromLocal8Bit(out);
    run.Err = QString::fromLocal8Bit(err);
    run.Raw = out + err;
    return run;
}

// The two values every description needs, and the version file every
// installing release lists.
inline const QByteArray kHeader = "VersionNumber=2.0.1\nVersionDate=2024-05-01 12:00:00\n";
inline const QByteArray kVersionFile = "[File]\nFileName=ver.ini\n";

class ReleaseTool : public testing::Test
{
protected:
    QString Path(const QString& relative) const { return dir_.filePath(relative); }
    void Write(const QString& relative, const QByteArray& data) const
    {
        QDir().mkpath(QFileInfo(Path(relative)).absolutePath());
        QFile file(Path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(data), data.size());
    }
    QByteArray Read(const QString& relative) const
    {
        QFile file(Path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    void Chmod(const QString& relative, mode_t mode) const
    {
        ASSERT_EQ(::chmod(QFile::encodeName(Path(relative)).constData(), mode), 0);
    }
    // A key pair made by the tool: the public key it printed.
    QString Keygen(const QString& keyFile) const
    {
        const ToolRun run = Tool({QStringLiteral("keygen"), Path(keyFile)});
        EXPECT_EQ(run.Status, 0) << run.Err.toStdString();
        return run.Out.trimmed();
    }

    QTemporaryDir dir_;
};

} // namespace pgm::update
