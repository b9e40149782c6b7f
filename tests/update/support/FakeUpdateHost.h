/*
 * Implements the update's UpdateHost interface for tests, so a test can drive an update check
 * without a real window. Each override writes its call into public fields, and the test reads them
 * afterwards. Messages, named problems and questions all go into Boxes, in the order they were
 * made. Problems() and Questions() filter that one list. A test sets Answers, DefaultAnswer,
 * OpenSucceeds and OnProcessEvents before the check runs, because the overrides read them during
 * the check.
 */
#pragma once

#include "update/UpdateHost.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace pgm::test {

// A scripted window for the update: records every message, question, beep
// and display change, answers questions from a queue (DefaultAnswer, No
// unless set, when it is empty) and runs a hook on every event pump.
class FakeUpdateHost : public update::UpdateHost
{
public:
    struct Box
    {
        QString Text, Caption;
        update::TMsgIcon Icon = update::TMsgIcon::None;
        bool Question = false;
        // Set for a box that names a problem; its text is the window's to word.
        std::optional<update::UpdateProblem> Problem;
        QVariantList Args;
    };

    void Beep() override { ++Beeps; }
    void ShowMessage(const QString& text, const QString& caption, update::TMsgIcon icon) override
    {
        // A plain message keeps Problem empty, so Problems() skips it, and Questions() skips it
        // because Question is false.
        Boxes.append({text, caption, icon, false, {}, {}});
    }
    void ShowProblem(update::UpdateProblem problem, const QVariantList& args,
                     const QString& caption, update::TMsgIcon icon) override
    {
        // A problem box has no text of its own, so tests compare Problem and Args instead.
        Boxes.append({QString(), caption, icon, false, problem, args});
    }
    bool AskYesNo(const QString& text, const QString& caption, update::TMsgIcon icon) override
    {
        // The question is recorded before it is answered, so Questions() counts it even when the
        // queue is empty. With Answers = {true}, the first question gets Yes and every later one
        // gets DefaultAnswer.
        Boxes.append({text, caption, icon, true, {}, {}});
        if (Answers.isEmpty())
            return DefaultAnswer;
        return Answers.takeFirst();
    }
    bool AskOkCancel(const QString& text, const QString& caption, update::TMsgIcon icon) override
    {
        // OK/Cancel uses the same queue and record, so it takes an answer and counts in
        // Questions() like a Yes/No question.
        return AskYesNo(text, caption, icon);
    }
    void SetBusyCursor(bool busy) override
    {
        Busy = busy;
        // Each true adds one and each false takes one away, so balanced calls end at 0, while Busy
        // shows only the last call.
        BusyDepth += busy ? 1 : -1;
    }
    void ProcessEvents() override
    {
        ++Pumps;
        // Lets a test act between pumps during a check; when unset, a pump is only counted.
        if (OnProcessEvents)
            OnProcessEvents();
    }
    void SetProgress(std::int64_t maximum, std::int64_t position) override
    {
        ProgressMaximum = maximum;
        ProgressPosition = position;
        ++ProgressCalls;
    }
    void SetCounterLine(const QString& text) override { CounterLine = text; }
    void SetStatusLine(const QString& text) override { StatusLine = text; }
    QString MainWindowCaption() const override { return Caption; }
    void ShowWizard(bool stayOnTop, bool cancelEnabled, const QString& cancelCaption) override
    {
        WizardShown = true;
        ++WizardShows;
        WizardOnTop = stayOnTop;
        CancelEnabled = cancelEnabled;
        CancelCaption = cancelCaption;
    }
    void HideWizard() override { WizardShown = false; }
    void SetFileLine(const QString& text) override { FileLine = text; }
    void SetSourceLine(const QString& text) override { SourceLine = text; }
    bool OpenUrl(const QString& url) override
    {
        Opened.append(url);
        return OpenSucceeds;
    }
    void QuitApplication() override { ++Quits; }

    // The problems named, in order.
    QList<update::UpdateProblem> Problems() const
    {
        QList<update::UpdateProblem> problems;
        for (const Box& box : Boxes)
            if (box.Problem)
                problems.append(*box.Problem);
        return problems;
    }

    int Questions() const
    {
        int count = 0;
        for (const Box& box : Boxes)
            count += box.Question ? 1 : 0;
        return count;
    }

    int Beeps = 0;
    int BusyDepth = 0;
    int Pumps = 0;
    bool DefaultAnswer = false;
    bool WizardShown = false, WizardOnTop = false, CancelEnabled = false;
    int WizardShows = 0;
    QString CancelCaption, FileLine, SourceLine;
    QStringList Opened;
    // OpenUrl records the URL in Opened whether or not this is true.
    bool OpenSucceeds = true;
    int Quits = 0;
    int ProgressCalls = 0;
    bool Busy = false;
    QList<Box> Boxes;
    QList<bool> Answers;
    std::function<void()> OnProcessEvents;
    // Both are -1 until the first SetProgress call.
    std::int64_t ProgressMaximum = -1, ProgressPosition = -1;
    QString CounterLine, StatusLine;
    QString Caption = QStringLiteral("Purgomat");
};

} // namespace pgm::test
