/*
 * A scripted run host for engine tests. Public fields answer the host's questions: direct or
 * trash, logging, messages, and queued Yes/No answers. Each report is appended to calls as
 * "kind|text", and log entries also go to log as "title|description". ProcessEvents counts pumps
 * and calls onPump, which lets a test abort or stop a run at a chosen point. failLog makes every
 * log write throw a FileError, and Filtered pulls the texts of one kind back out of calls.
 */
#pragma once

#include "engine/RunHost.h"
#include "platform/Result.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <deque>
#include <functional>

namespace pgm::test {

// Records everything a run reports, in order, as "kind|text|text" lines.
class FakeHost : public pgm::engine::RunHost
{
public:
    bool direct = true;
    bool logging = true;
    bool messages = true;
    std::function<bool(int call)> directByCall; // overrides `direct` when set
    std::deque<bool> answers;                   // for questions, Yes when empty
    std::function<void(int pump)> onPump;       // runs inside "process events"
    bool failLog = false;

    QStringList calls;
    QStringList log; // "title|description"
    int pumps = 0;
    int directCalls = 0;
    bool abortEnabled = false;

    bool DirectDeleteChosen() override
    {
        // Calls are numbered from 0, and the counter rises even when directByCall is unset.
        const int call = directCalls++;
        return directByCall ? directByCall(call) : direct;
    }
    bool LoggingOn() override { return logging; }
    bool MessagesOn() override { return messages; }
    void AddLogRecord(const QString& timeStamp, const QString& title,
                      const QString& description) override
    {
        // Throws before anything is recorded, so a failed write leaves log and calls unchanged.
        if (failLog)
            throw pgm::platform::FileError(QStringLiteral("disk full"));
        // A time stamp must be exactly 19 characters.
        EXPECT_EQ(timeStamp.size(), 19) << qPrintable(timeStamp);
        log.append(title + u'|' + description);
        calls.append(QStringLiteral("log|") + title + u'|' + description);
    }
    void SetStatusText(const QString& text) override
    {
        calls.append(QStringLiteral("status|") + text);
    }
    void PopupMessage(const QString& text) override
    {
        calls.append(QStringLiteral("popup|") + text);
    }
    bool AskQuestion(const QString& text, const QString& caption) override
    {
        calls.append(QStringLiteral("ask|") + text + u'|' + caption);
        if (answers.empty())
            return true;
        // Answers are used in order, one for each question asked.
        const bool yes = answers.front();
        answers.pop_front();
        return yes;
    }
    void ShowError(const QString& text, const QString& caption) override
    {
        calls.append(QStringLiteral("error|") + text + u'|' + caption);
    }
    void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }
    void ProcessEvents() override
    {
        // The counter rises before the hook runs, so the first call passes 1.
        ++pumps;
        if (onPump)
            onPump(pumps);
    }

    // Gives what follows "kind|" in each matching call, in order. For example, "log|Tally not|x"
    // with kind "log" gives "Tally not|x".
    QStringList Filtered(const QString& kind) const
    {
        QStringList out;
        for (const QString& call : calls)
            if (call.startsWith(kind + u'|'))
                out.append(call.mid(kind.size() + 1));
        return out;
    }
};

} // namespace pgm::test
