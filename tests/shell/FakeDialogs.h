#pragma once

#include "shell/Dialogs.h"

#include <QStringList>

#include <deque>

namespace pgm::test {

// Records every box shown as "error|text|caption", "question|text|caption"
// and so on, and answers from queues (Yes, and cancel, when a queue is empty).
class FakeDialogs : public shell::Dialogs
{
public:
    QStringList shown;
    // Answers to Question, taken from the front in call order.
    std::deque<bool> answers;
    // A queued nullopt acts as a cancel in the middle of a sequence.
    std::deque<std::optional<QString>> folders;
    std::deque<std::optional<QString>> files;
    // The start folders the file and folder choosers were opened in, one per call, in call order.
    QStringList fileStartFolders;
    QStringList folderStartFolders;

    void Error(const QString& text, const QString& caption) override
    {
        shown.append(QStringLiteral("error|") + text + u'|' + caption);
    }
    void Notice(const QString& text, const QString& caption) override
    {
        shown.append(QStringLiteral("notice|") + text + u'|' + caption);
    }
    bool Question(const QString& text, const QString& caption) override
    {
        shown.append(QStringLiteral("question|") + text + u'|' + caption);
        if (answers.empty())
            return true;
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    std::optional<QString> ChooseFolder(const QString& title, const QString& startFolder) override
    {
        shown.append(QStringLiteral("folder|") + title);
        folderStartFolders.append(startFolder);
        return Next(folders);
    }
    std::optional<QString> ChooseFile(const QString& startFolder) override
    {
        fileStartFolders.append(startFolder);
        return Next(files);
    }
    void ReportError(const QString& text) override
    {
        shown.append(QStringLiteral("report|") + text);
    }

private:
    // Takes the front element, or gives nullopt when the queue is empty.
    static std::optional<QString> Next(std::deque<std::optional<QString>>& queue)
    {
        if (queue.empty())
            return std::nullopt;
        std::optional<QString> value = queue.front();
        queue.pop_front();
        return value;
    }
};

} // namespace pgm::test
