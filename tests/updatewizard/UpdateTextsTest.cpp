// Every box of the update speaks German only: the cause in the window's
// words, never an English reason from the updater or the transfer.
#include "update/wizard/UpdateTexts.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace pgm::update {
namespace {

// Every problem gets the same arguments, and its sentence must be at least 30 characters, contain
// none of the listed English words, and have no leftover '%' placeholder.
TEST(UpdateTexts, EveryProblemHasAGermanSentenceWithItsArgumentsFilledIn)
{
    // The German date and number whatever the locale of the session.
    const QLocale previous;
    // With English as the default, "65.536 Bytes" and the dotted date can only appear if the texts
    // format with a German locale of their own.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Puts the previous default locale back when the test leaves, so later tests see the session's
    // locale.
    const auto restore = qScopeGuard([&] { QLocale::setDefault(previous); });
    // A string and a number are given to every problem alike. The '%' check below shows whether
    // each text's placeholders were filled from them.
    const QVariantList args = {QStringLiteral("ARG"), 65536};
    // Word boundaries make only whole words match, so German words that contain these letters do
    // not count.
    const QRegularExpression english(
        QStringLiteral("\\b(the|and|is|was|not|cannot|could|failed|error|of|to|has|have|been|"
                       "with|without|which|refused|interrupted|restored|file|folder|signed|"
                       "too|slow|large)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    // The problem's number in the trace identifies which sentence failed.
    for (const UpdateProblem problem : AllUpdateProblems) {
        SCOPED_TRACE(static_cast<int>(problem));
        const QString text = UpdateProblemText(problem, args);
        EXPECT_GE(text.size(), 30) << text.toStdString();
        EXPECT_FALSE(english.match(text).hasMatch()) << text.toStdString();
        EXPECT_FALSE(text.contains(u'%')) << "a placeholder left: " << text.toStdString();
    }

    const QDateTime expiry(QDate(2026, 1, 2), QTime(3, 4), Qt::LocalTime);
    EXPECT_TRUE(UpdateProblemText(UpdateProblem::InformationExpired, {expiry})
                    .contains(QStringLiteral("02.01.26 03:04")));
    // 65536 must carry the German thousands separator, a dot.
    EXPECT_TRUE(UpdateProblemText(UpdateProblem::InformationTooLarge, {65536})
                    .contains(QStringLiteral("65.536 Bytes")));
    EXPECT_TRUE(UpdateProblemText(UpdateProblem::RecoveredRestored, {QStringLiteral("11.0.0")})
                    .contains(QStringLiteral("Version 11.0.0")));
    // A file argument must end the sentence, after a colon.
    EXPECT_TRUE(UpdateProblemText(UpdateProblem::ReleaseRefusesFile, {QStringLiteral("a.nui")})
                    .endsWith(QStringLiteral(": a.nui")));
}

} // namespace
} // namespace pgm::update
