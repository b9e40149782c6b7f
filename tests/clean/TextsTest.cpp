// The counts in purgomat-clean's messages agree with their nouns, and the
// German verbs with their counts, in both languages.
#include "clean/Texts.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace pgm::clean {
namespace {

// Every count of a text gets the same n, so that 0, 1 and 2 each test the singular and plural
// switch in both languages. Only 1 takes the singular, and 0 goes with the plural, as with "0
// Dateien" and "0 files".
TEST(TextsTest, CountsTakeTheSingularOnlyForOne)
{
    const struct Case
    {
        Language language;
        std::int64_t n; // every count of the texts
        const char* progress;
        const char* deleted;
        // The trash wording comes from DryRunSummary with its first argument false. The second
        // test shows that true gives the deleted wording.
        const char* dryRunTrash;
        const char* undoDryRun;
        const char* undone;
    } cases[] = {
        {Language::English, 0, "0 folders walked, 0 files removed, 0 bytes",
         "0 files with together 0 bytes deleted, 0 failed",
         "dry run: 0 files with together 0 bytes would be moved to the trash",
         "dry run: 0 files with together 0 bytes would be restored from the trash, 0 could not be",
         "0 files with together 0 bytes restored from the trash, 0 not restored"},
        {Language::English, 1, "1 folder walked, 1 file removed, 1 byte",
         "1 file with together 1 byte deleted, 1 failed",
         "dry run: 1 file with together 1 byte would be moved to the trash",
         "dry run: 1 file with together 1 byte would be restored from the trash, 1 could not be",
         "1 file with together 1 byte restored from the trash, 1 not restored"},
        {Language::English, 2, "2 folders walked, 2 files removed, 2 bytes",
         "2 files with together 2 bytes deleted, 2 failed",
         "dry run: 2 files with together 2 bytes would be moved to the trash",
         "dry run: 2 files with together 2 bytes would be restored from the trash, 2 could not be",
         "2 files with together 2 bytes restored from the trash, 2 not restored"},
        {Language::German, 0, "0 Ordner durchsucht, 0 Dateien entfernt, 0 Bytes",
         "0 Dateien mit zusammen 0 Bytes gelöscht, 0 fehlgeschlagen",
         "Probelauf: 0 Dateien mit zusammen 0 Bytes würden in den Papierkorb verschoben",
         "Probelauf: 0 Dateien mit zusammen 0 Bytes würden aus dem Papierkorb wiederhergestellt, "
         "0 könnten es nicht",
         "0 Dateien mit zusammen 0 Bytes aus dem Papierkorb wiederhergestellt, 0 nicht "
         "wiederhergestellt"},
        {Language::German, 1, "1 Ordner durchsucht, 1 Datei entfernt, 1 Byte",
         "1 Datei mit zusammen 1 Byte gelöscht, 1 fehlgeschlagen",
         "Probelauf: 1 Datei mit zusammen 1 Byte würde in den Papierkorb verschoben",
         "Probelauf: 1 Datei mit zusammen 1 Byte würde aus dem Papierkorb wiederhergestellt, "
         "1 könnte es nicht",
         "1 Datei mit zusammen 1 Byte aus dem Papierkorb wiederhergestellt, 1 nicht "
         "wiederhergestellt"},
        {Language::German, 2, "2 Ordner durchsucht, 2 Dateien entfernt, 2 Bytes",
         "2 Dateien mit zusammen 2 Bytes gelöscht, 2 fehlgeschlagen",
         "Probelauf: 2 Dateien mit zusammen 2 Bytes würden in den Papierkorb verschoben",
         "Probelauf: 2 Dateien mit zusammen 2 Bytes würden aus dem Papierkorb wiederhergestellt, "
         "2 könnten es nicht",
         "2 Dateien mit zusammen 2 Bytes aus dem Papierkorb wiederhergestellt, 2 nicht "
         "wiederhergestellt"},
    };
    for (const Case& c : cases) {
        // The trace names the language and the count, so a failure points to one of the six rows.
        SCOPED_TRACE(testing::Message()
                     << (c.language == Language::German ? "German " : "English ") << c.n);
        const Texts texts(c.language);
        // Progress takes three counts that fill, in order, the folders walked, the files removed
        // and the bytes.
        EXPECT_EQ(texts.Progress(c.n, c.n, c.n), QString::fromUtf8(c.progress));
        // A first argument of true gives the deleted wording. With four arguments the text has no
        // "kept" part.
        EXPECT_EQ(texts.Summary(true, c.n, c.n, c.n), QString::fromUtf8(c.deleted));
        EXPECT_EQ(texts.DryRunSummary(false, c.n, c.n), QString::fromUtf8(c.dryRunTrash));
        // UndoSummary's first flag chooses the dry-run wording with its "could not be" tail. With
        // false it reports what was done and what was not restored.
        EXPECT_EQ(texts.UndoSummary(true, c.n, c.n, c.n), QString::fromUtf8(c.undoDryRun));
        EXPECT_EQ(texts.UndoSummary(false, c.n, c.n, c.n), QString::fromUtf8(c.undone));
    }
}

// The counts differ from one another here, so each noun and verb must follow its own number and
// not the first count.
TEST(TextsTest, EachCountHasItsOwnNumber)
{
    // One file of many bytes; the failures agree with their own count.
    const Texts german(Language::German);
    // A fifth argument adds the "behalten" part. The failures, at 0, take no singular noun, while
    // the one kept file sits after them.
    EXPECT_EQ(german.Summary(false, 1, 4096, 0, 1),
              QString::fromUtf8("1 Datei mit zusammen 4096 Bytes in den Papierkorb verschoben, 0 "
                                "fehlgeschlagen, 1 behalten"));
    // Two files but one byte: "Byte" follows the byte count, while "würden" follows the file
    // count.
    EXPECT_EQ(german.DryRunSummary(true, 2, 1),
              QString::fromUtf8("Probelauf: 2 Dateien mit zusammen 1 Byte würden gelöscht"));
    // The main verb follows the one file (würde), while the tail verb follows the 2 failures
    // (könnten).
    EXPECT_EQ(german.UndoSummary(true, 1, 5, 2),
              QString::fromUtf8("Probelauf: 1 Datei mit zusammen 5 Bytes würde aus dem Papierkorb "
                                "wiederhergestellt, 2 könnten es nicht"));
    // The same call with the counts swapped: würden for 2 files, könnte for 1 failure.
    EXPECT_EQ(german.UndoSummary(true, 2, 5, 1),
              QString::fromUtf8("Probelauf: 2 Dateien mit zusammen 5 Bytes würden aus dem "
                                "Papierkorb wiederhergestellt, 1 könnte es nicht"));
    const Texts english(Language::English);
    EXPECT_EQ(
        english.Summary(false, 1, 4096, 0, 1),
        QStringLiteral("1 file with together 4096 bytes moved to the trash, 0 failed, 1 kept"));
    // English has no verb agreement here, but "byte" still follows its own count of 1 while
    // "files" follows 2.
    EXPECT_EQ(english.DryRunSummary(true, 2, 1),
              QStringLiteral("dry run: 2 files with together 1 byte would be deleted"));
}

} // namespace
} // namespace pgm::clean
