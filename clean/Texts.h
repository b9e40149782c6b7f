#pragma once

#include "clean/Arguments.h"
#include "engine/Conditions.h"

#include <QString>

#include <cstdint>

namespace pgm::clean {

enum class Language
{
    English,
    German,
};

// The language of the messages after the locale variables in their order of
// precedence (LC_ALL, LC_MESSAGES, LANG; the first one set counts): German
// when it starts with "de", else English.
Language LanguageOf(const char* lcAll, const char* lcMessages, const char* lang);
Language LanguageFromEnvironment();

// Every text purgomat-clean prints, in one language. Paths are not part of
// them: they are printed as the system's bytes around these texts.
class Texts
{
public:
    explicit Texts(Language language) : german_(language == Language::German) {}

    QString Usage() const;
    QString Version(const QString& version) const;
    QString TryHelp() const;
    QString ArgumentProblem(ParsedArguments::Problem problem, const QString& subject) const;

    // Problems of the command line or the settings; most are followed by the
    // path or mask they concern.
    QString FolderMissing() const;
    QString FolderIsLink() const;
    QString FolderNotFolder() const;
    QString FolderUnreadable() const;
    QString FolderNotEncodable() const;
    QString FolderIsSystem() const;
    QString SystemFolderLeftOut() const;
    QString FilterEmpty() const;
    QString FilterSlash() const;
    // What is wrong with the value of --older-than or --larger-than.
    QString BadAmount(const QString& option, engine::AmountProblem problem,
                      const QString& value) const;
    // What is wrong with an exception (line breaks shown as \n).
    QString BadException(engine::Conditions::ExceptionProblem problem, const QString& entry) const;
    QString StoredExceptionUnusable() const;
    QString DataFolderMissing() const;
    QString NoSettingsHint() const;
    QString DataFolderNotFolder() const;
    QString NoCheckedFolder() const;
    QString NoCheckedFilter() const;
    QString SettingsUnreadable() const;
    QString LockBusy() const;
    QString LockFailed() const;
    QString RunEnded() const;

    // Outcome lines: the label before the path.
    QString Removed(bool direct) const;
    QString Failed() const;
    QString SkippedFolder() const;
    QString Kept() const;

    QString Progress(std::int64_t folders, std::int64_t files, std::int64_t bytes) const;
    // `kept`: entries the conditions kept at their removal, said when any.
    QString Summary(bool direct, std::int64_t files, std::int64_t bytes, std::int64_t failures,
                    std::int64_t kept = 0) const;
    QString DryRunSummary(bool direct, std::int64_t files, std::int64_t bytes) const;
    QString Interrupted() const;

    // The undo of the last run into the trash.
    QString NothingToUndo() const;
    QString RecordUnusable() const;
    QString RecordNotUpdated() const;
    QString RecordCutOff() const;
    QString Restored(bool dryRun) const;
    QString NotRestored(bool dryRun) const;
    QString UndoSummary(bool dryRun, std::int64_t files, std::int64_t bytes,
                        std::int64_t failures) const;

private:
    QString Pick(const char* english, const char* german) const;
    // "1 file", "2 files", "0 files" (German alike): the count and its noun.
    QString Counted(std::int64_t count, const char* englishOne, const char* englishMany,
                    const char* germanOne, const char* germanMany) const;
    QString Files(std::int64_t count) const;
    QString Bytes(std::int64_t count) const;

    bool german_;
};

} // namespace pgm::clean
