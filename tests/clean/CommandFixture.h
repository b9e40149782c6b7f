#pragma once

#include "settings/SettingsStore.h"
#include "tests/support/TempTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace pgm::test {

// What one run of the real program printed and returned.
struct CommandResult
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Runs purgomat-clean as a user would, in this test process's account (its
// HOME and data folder are scratch folders of their own, see TestMain), with
// `extraEnv` ("NAME=value") on top, in `workingFolder` when given.
inline CommandResult RunClean(const QStringList& args, const QString& lang = QStringLiteral("C"),
                              const QStringList& extraEnv = {},
                              const QString& workingFolder = QString())
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LC_MESSAGES"));
    env.insert(QStringLiteral("LANG"), lang);
    for (const QString& setting : extraEnv)
        env.insert(setting.section(u'=', 0, 0), setting.section(u'=', 1));
    process.setProcessEnvironment(env);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(QStringLiteral(PURGOMAT_CLEAN_PROGRAM), args);
    CommandResult result;
    if (!process.waitForFinished(60000)) {
        ADD_FAILURE() << "purgomat-clean did not finish";
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

inline void PutFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
    file.write(bytes);
}

inline QByteArray FileBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The records of a log without their time stamps: "title>description".
inline QByteArrayList RecordsOf(const QByteArray& log)
{
    QByteArrayList records;
    for (const QByteArray& line : log.split('\n')) {
        const qsizetype close = line.indexOf(']');
        if (line.startsWith('[') && close > 0)
            records.append(line.mid(close + 1).chopped(line.endsWith('\r') ? 1 : 0));
    }
    return records;
}

// The account's data folder with stored settings: `folders` checked, the
// filters as given (or the defaults when `filters` is empty), direct
// deletion or the trash, logging on.
inline void StoreSettings(const QString& dataFolder, const QByteArrayList& folders,
                          bool direct = true, const QByteArray& filters = QByteArray(),
                          const QByteArray& filterStates = QByteArray())
{
    PutFile(dataFolder + QStringLiteral("pgm-settings.ini"),
            QByteArray("[Settings]\r\nZeitintervall=1\r\nAktiviert=1\r\nShowMessages=0\r\n"
                       "Logfile=1\r\nLoeschmethode=") +
                (direct ? "0" : "1") + "\r\n");
    QByteArray list;
    QByteArray states;
    for (const QByteArray& folder : folders) {
        list += folder + "\r\n";
        states += "1\r\n";
    }
    PutFile(dataFolder + QStringLiteral("Folders.ini"), list);
    PutFile(dataFolder + QStringLiteral("FoldersState.ini"), states);
    if (!filters.isEmpty()) {
        PutFile(dataFolder + QStringLiteral("Files.ini"), filters);
        PutFile(dataFolder + QStringLiteral("FileState.ini"), filterStates);
    }
}

} // namespace pgm::test
