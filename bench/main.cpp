// Measures the cleaning engine on a folder with the three default filters.
//   purgomat-bench collect DIR          collection only
//   purgomat-bench clean DIR LOGFILE    a whole automatic run, direct deletion, logging on
//   purgomat-bench trash DIR            a whole automatic run into the trash, logging off
// The last line printed is "<files> files, <bytes> bytes".
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/FileCollector.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"
#include "logging/LogFile.h"
#include "platform/FileOps.h"
#include "platform/Result.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <vector>

namespace {

using namespace pgm;

class BenchHost : public engine::RunHost
{
public:
    BenchHost(bool direct, logging::TLogFile* log) : direct_(direct), log_(log) {}

    bool DirectDeleteChosen() override { return direct_; }
    bool LoggingOn() override { return log_ != nullptr; }
    bool MessagesOn() override { return false; }
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override
    {
        log_->Add(timeStamp, title, description);
    }
    void SetStatusText(const QString& text) override { status_ = text; }
    void PopupMessage(const QString&) override {}
    bool AskQuestion(const QString&, const QString&) override { return false; }
    void ShowError(const QString& text, const QString&) override
    {
        std::fprintf(stderr, "%s\n", qPrintable(text));
    }
    void SetAbortEnabled(bool) override {}
    void ProcessEvents() override { QCoreApplication::processEvents(); }

private:
    bool direct_;
    logging::TLogFile* log_;
    QString status_;
};

int Usage()
{
    std::fprintf(stderr, "usage: purgomat-bench collect DIR | clean DIR LOGFILE | trash DIR\n");
    return 2;
}

void PrintTotals(long long files, long long bytes)
{
    std::printf("%lld files, %lld bytes\n", files, bytes);
}

int Collect(const QString& dir)
{
    std::vector<QByteArray> files;
    QStringList terms;
    for (const QString& filter : engine::DefaultFilters())
        terms.append(engine::NormaliseFilter(filter));
    engine::GetAllFiles(QFile::encodeName(dir), files, terms,
                        [] { QCoreApplication::processEvents(); });
    long long bytes = 0;
    for (const QByteArray& path : files)
        bytes += engine::FileSizeOf(path);
    PrintTotals(static_cast<long long>(files.size()), bytes);
    return 0;
}

int Run(const QString& dir, bool direct, const QString& logFile)
{
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    folders.Append(dir);
    engine::ApplyDefaultFilters(filters);

    logging::TLogFile log;
    log.SetSizeLimit(1000000);
    if (!logFile.isEmpty()) {
        log.SetFileName(logFile);
        log.SetAutoSave(true);
    }
    BenchHost host(direct, logFile.isEmpty() ? nullptr : &log);
    engine::Cleaner cleaner(folders, filters, host);
    log.BeginBatch();
    cleaner.StartDeleting();
    log.EndBatch();
    PrintTotals(cleaner.FileCount(), cleaner.ByteTotal());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == QStringLiteral("collect"))
            return Collect(args[2]);
        if (args.size() == 4 && args[1] == QStringLiteral("clean"))
            return Run(args[2], true, args[3]);
        if (args.size() == 3 && args[1] == QStringLiteral("trash"))
            return Run(args[2], false, QString());
    } catch (const pgm::platform::FileError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.Message()));
        return 1;
    }
    return Usage();
}
