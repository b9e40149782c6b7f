/*
 * Runs one HTTP test server per suite over a temporary folder holding three files: a 200000-byte
 * pattern, a small inf in a subfolder and an empty inf. SetUpTestSuite builds the folder and
 * starts the server once. SetUp runs after the base fixture has reset the transfer state, points
 * that state at the server's port and records how many server lines already exist. Requests then
 * looks only at lines printed during the current test.
 */
#pragma once

#include "TransferFixture.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace pgm::test {

// One HTTP server for a suite, serving files of a folder of its own.
class HttpTransferFixture : public TransferFixture
{
protected:
    static void SetUpTestSuite()
    {
        root_ = std::make_unique<QTemporaryDir>();
        WriteFile(root_->filePath(QStringLiteral("big.bin")), Pattern(200000));
        WriteFile(root_->filePath(QStringLiteral("dir/f.inf")), QByteArrayLiteral("[update]\r\n"));
        WriteFile(root_->filePath(QStringLiteral("empty.inf")), QByteArray());
        server_ = std::make_unique<LocalServer>();
        started_ = server_->Start(QStringLiteral("http_server.py"),
                                  {QStringLiteral("--root"), root_->path()});
    }
    static void TearDownTestSuite()
    {
        server_.reset();
        root_.reset();
    }
    void SetUp() override
    {
        TransferFixture::SetUp();
        // started_ is checked in every test, so each test of the suite fails with the server's own
        // error text when it did not come up.
        ASSERT_TRUE(started_) << server_->Error().toStdString();
        update::Transfer().ServerPort = server_->Port();
        seen_ = server_->Lines().size();
    }

    static QString Url(const QString& path)
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(server_->Port()).arg(path);
    }
    // The requests for path that reached the server during this test.
    QStringList Requests(const QString& path)
    {
        QStringList found;
        // Lines before seen_ belong to earlier tests and are skipped.
        const QStringList lines = server_->Lines().mid(seen_);
        for (const QString& line : lines)
            if (line.startsWith(QStringLiteral("REQUEST GET ") + path + QLatin1Char(' ')))
                found << line;
        return found;
    }

    inline static std::unique_ptr<QTemporaryDir> root_;
    inline static std::unique_ptr<LocalServer> server_;
    inline static bool started_ = false;
    qsizetype seen_ = 0;
};

} // namespace pgm::test
