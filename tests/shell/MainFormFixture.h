#pragma once

#include "shell/MainForm.h"
#include "tests/shell/FakeDialogs.h"
#include "tests/support/TempTree.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace pgm::test {

inline const QString Fehler = QStringLiteral("|Fehler");

// The scripted dialogs, with a hook that runs while a general error report
// is open, as the event loop of a real box would.
class ReportingDialogs : public FakeDialogs
{
public:
    std::function<void()> whileReportOpen;
    void ReportError(const QString& text) override
    {
        FakeDialogs::ReportError(text);
        if (whileReportOpen)
            whileReportOpen();
    }
};

// A scratch program folder with its version file and a scratch data folder;
// the window is made on demand so a test can store settings first.
class MainFormTest : public testing::Test
{
protected:
    MainFormTest()
    {
        paths.dataFolder = dir.path() + QStringLiteral("/data/Valdrion/Purgomat/");
        paths.programFolder = dir.path() + QStringLiteral("/prog/");
        paths.programFile = paths.programFolder + QStringLiteral("purgomat");
        paths.trayAvailable = [this] {
            return tray;
        };
        paths.openUrl = [this](const QUrl& url) {
            opened.append(url);
        };
        QDir().mkpath(paths.programFolder);
        Put(paths.programFolder + QStringLiteral("ver.ini"), "Version=1.0.3\r\n");
    }

    static void Put(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    static QByteArray Bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }
    QString Data(const char* name) const { return paths.dataFolder + QString::fromLatin1(name); }

    shell::TMainForm& Form()
    {
        if (!form)
            form = std::make_unique<shell::TMainForm>(dialogs, paths);
        return *form;
    }
    // Stored settings for automatic execution every minute over `tree`.
    void StoreAutomaticRunOver(const test::TempTree& tree)
    {
        Put(Data("pgm-settings.ini"),
            "[Settings]\r\nZeitintervall=1\r\nAktiviert=1\r\nShowMessages=0\r\n");
        Put(Data("Folders.ini"), tree.Root() + "\r\n");
        Put(Data("FoldersState.ini"), "1\r\n");
    }
    // Adds `tree` through the folder chooser, with pop-ups off.
    void WatchWithoutPopups(const test::TempTree& tree)
    {
        Form().MessagesCheckbox->setChecked(false);
        dialogs.folders.push_back(QFile::decodeName(tree.Root()));
        Form().BitBtn1Click();
    }
    void Ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            Form().Timer1Timer();
    }

    QTemporaryDir dir;
    shell::MainFormPaths paths;
    ReportingDialogs dialogs;
    std::unique_ptr<shell::TMainForm> form;
    bool tray = true;
    QList<QUrl> opened;
};

} // namespace pgm::test
