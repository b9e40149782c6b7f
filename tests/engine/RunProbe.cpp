// purgomat_run_probe FOLDER: one automatic run into the trash over FOLDER
// with the default filters and logging on, in a process of its own so that a
// test can give it a data folder where no trash can be made. Prints every
// log record as "title|description", one a line.
#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "engine/RunHost.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

namespace {

class PrintingHost : public pgm::engine::RunHost
{
public:
    bool DirectDeleteChosen() override { return false; }
    bool LoggingOn() override { return true; }
    bool MessagesOn() override { return false; }
    void AddLogRecord(const QString&, const QString& title, const QString& description) override
    {
        std::printf("%s|%s\n", title.toUtf8().constData(), description.toUtf8().constData());
    }
    void SetStatusText(const QString&) override {}
    void PopupMessage(const QString&) override {}
    bool AskQuestion(const QString&, const QString&) override { return false; }
    void ShowError(const QString&, const QString&) override {}
    void SetAbortEnabled(bool) override {}
    void ProcessEvents() override {}
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    pgm::engine::CheckListModel folders;
    pgm::engine::CheckListModel filters;
    folders.Append(QFile::decodeName(QByteArray(argv[1])));
    pgm::engine::ApplyDefaultFilters(filters);
    PrintingHost host;
    pgm::engine::Cleaner cleaner(folders, filters, host);
    cleaner.StartDeleting();
    return 0;
}
