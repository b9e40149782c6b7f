/*
 * Resets the process-wide transfer state before and after each test and fills it for one test. The
 * window is a fake host, logging goes to nu.log in a per-test scratch folder, access is direct,
 * timeouts are short, and a connectivity probe always reports online. There are 35 placeholder
 * texts "T0 " to "T34 ", with entries 9 to 11 given real format strings. TearDown also clears the
 * probe, the tick source and the abort flag, so no test's hooks carry into the next.
 */
#pragma once

#include "FakeUpdateHost.h"
#include "LocalServer.h"
#include "update/Transfer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace pgm::test {

// The transfer state of one test: a scripted window, nu.log in a scratch
// folder, direct access (the environment's proxy stays out), short timeouts
// and texts that tell which entry was shown.
class TransferFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch_.isValid());
        // Assigning a fresh TransferState drops whatever the previous test left before any field
        // is set.
        update::Transfer() = update::TransferState{};
        update::TransferState& state = update::Transfer();
        state.Ui = &host_;
        state.LogPath = scratch_.filePath(QStringLiteral("nu.log"));
        state.LogOn = true;
        state.AccessType = update::atDirect;
        state.ConnectTimeoutMs = 5000;
        state.StallTimeoutSec = 1;
        // A message shown from entry 3 appears as "T3 ", so a test can tell which entry was used.
        for (int i = 0; i < 35; ++i)
            state.MsgStrs << QStringLiteral("T%1 ").arg(i);
        state.MsgStrs[9] =
            QStringLiteral("Elapsed: %d.%.2d min, remaining: %d.%.2d min  (%.2n of %.2n Kb)");
        state.MsgStrs[10] = QStringLiteral("Downloading file %d of %d");
        state.MsgStrs[11] = QStringLiteral("Installing file %d of %d");
        update::SetConnectivityProbe([] { return true; });
    }

    void TearDown() override
    {
        update::SetConnectivityProbe({});
        update::SetTickSource({});
        update::ResetTransferAbortForTests();
        update::Transfer() = update::TransferState{};
    }

    QString Scratch(const QString& name) const { return scratch_.filePath(name); }

    QStringList LogLines() const
    {
        QFile log(update::Transfer().LogPath);
        if (!log.open(QIODevice::ReadOnly))
            return {};
        const QString text = QString::fromUtf8(log.readAll());
        // Every log line must end in CRLF. Splitting "a\r\nb\r\n" gives "a", "b", "" and
        // removeLast drops the trailing empty part; empty text gives one empty part and so an
        // empty list.
        EXPECT_TRUE(text.isEmpty() || text.endsWith(QStringLiteral("\r\n")));
        QStringList lines = text.split(QStringLiteral("\r\n"));
        lines.removeLast();
        return lines;
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QByteArray Pattern(int size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        // The bytes cycle through 0 to 250: byte 250 is 250, byte 251 is 0 again.
        for (int i = 0; i < size; ++i)
            bytes[i] = static_cast<char>(i % 251);
        return bytes;
    }

    static void WriteFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Both are assertions, so a file that cannot be opened or is written short ends the
        // calling test.
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    FakeUpdateHost host_;
    QTemporaryDir scratch_;
};

} // namespace pgm::test
