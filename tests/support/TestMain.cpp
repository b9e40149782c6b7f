// Test entry for the core libraries. Every test runs in its own process
// (gtest_discover_tests), so giving each process a data folder that does not
// exist yet lets a test see what a fresh account sees, and keeps the user's
// real trash out of reach.
#ifdef PURGOMAT_GUI_TESTS
#include <QApplication>
#else
#include <QCoreApplication>
#endif
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    const QString base = QDir::tempPath() + QStringLiteral("/pgm-test-") +
                         QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray dataHome = QFile::encodeName(base + QStringLiteral("/share"));
    QDir().mkpath(base);
    // GIO picks the home trash for files on the home folder's file system;
    // with HOME here, the scratch files and the trash share one.
    setenv("HOME", QFile::encodeName(base).constData(), 1);
    setenv("XDG_DATA_HOME", dataHome.constData(), 1);
    setenv("PURGOMAT_TEST_BASE", QFile::encodeName(base).constData(), 1);

#ifdef PURGOMAT_GUI_TESTS
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    // The system-wide settings (the update's version record) are the
    // machine's, written when the tests run as root: each process keeps its
    // own.
    for (const QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
        QSettings::setPath(format, QSettings::SystemScope, base + QStringLiteral("/system"));
    testing::InitGoogleTest(&argc, argv);
    const int rc = RUN_ALL_TESTS();
    QDir(base).removeRecursively();
    return rc;
}
