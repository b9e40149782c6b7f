// Qt's own dialogs speak German once the program installed Qt's catalogues,
// whatever the locale; without them they stay English and nothing fails.
#include "l10n/QtTranslations.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Qt's own installed translations folder; it is both where the skip check looks and where the
// base-module test copies its catalogue from.
const QString kSystemFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);

// What Qt's question box and file dialog show.
struct DialogTexts
{
    // Each field holds the text a widget shows; the last three stay empty when the widget was not
    // found by its object name, so a later comparison fails instead of crashing.
    QString Yes, No, Cancel, LookIn, Open, Choose;
};

// Builds new widgets on each call so their texts come from the translators installed at that
// moment. Both file dialogs use Qt's own widgets, because a native dialog has no child label or
// button box that findChild could reach.
DialogTexts ShownTexts()
{
    QMessageBox box(QMessageBox::Question, u"t"_s, u"q"_s,
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    auto* lookIn = dialog.findChild<QLabel*>(u"lookInLabel"_s);
    auto* buttons = dialog.findChild<QDialogButtonBox*>(u"buttonBox"_s);
    // The folder chooser's accept button.
    QFileDialog folders;
    folders.setOption(QFileDialog::DontUseNativeDialog);
    // In directory mode the accept button carries the folder chooser's label ("&Choose" in
    // English) rather than the file dialog's "&Open".
    folders.setFileMode(QFileDialog::Directory);
    auto* folderButtons = folders.findChild<QDialogButtonBox*>(u"buttonBox"_s);
    return {box.button(QMessageBox::Yes)->text(),
            box.button(QMessageBox::No)->text(),
            box.button(QMessageBox::Cancel)->text(),
            lookIn ? lookIn->text() : QString(),
            buttons ? buttons->button(QDialogButtonBox::Open)->text() : QString(),
            folderButtons ? folderButtons->button(QDialogButtonBox::Open)->text() : QString()};
}

// The ampersand marks the mnemonic letter and is part of the text, so it must match exactly.
void ExpectGerman(const DialogTexts& texts)
{
    EXPECT_EQ(texts.Yes, u"&Ja"_s);
    EXPECT_EQ(texts.No, u"&Nein"_s);
    EXPECT_EQ(texts.Cancel, u"Abbrechen"_s);
    EXPECT_EQ(texts.LookIn, u"Suchen in:"_s);
    EXPECT_EQ(texts.Open, u"&Öffnen"_s);
    EXPECT_EQ(texts.Choose, u"&Auswählen"_s);
}

void ExpectEnglish(const DialogTexts& texts)
{
    EXPECT_EQ(texts.Yes, u"&Yes"_s);
    EXPECT_EQ(texts.No, u"&No"_s);
    EXPECT_EQ(texts.Cancel, u"Cancel"_s);
    EXPECT_EQ(texts.LookIn, u"Look in:"_s);
    EXPECT_EQ(texts.Open, u"&Open"_s);
    EXPECT_EQ(texts.Choose, u"&Choose"_s);
}

// Only the base module's German catalogue is checked; the cases that need German skip when it is
// absent rather than fail.
bool SystemHasGerman()
{
    return QFile::exists(kSystemFolder + u"/qtbase_de.qm"_s);
}

// Takes out again what a case installed, so that the cases also hold when
// they share one process.
class QtTranslationsTest : public ::testing::Test
{
protected:
    // Only translators that are children of the application object are found here. Each is
    // uninstalled before it is deleted, so the next case starts with none and with the default
    // locale saved when the fixture was built.
    void TearDown() override
    {
        for (QTranslator* translator : qApp->findChildren<QTranslator*>()) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QLocale::setDefault(locale_);
    }

private:
    // Default-constructed, so it holds the default locale at the time the fixture was made.
    QLocale locale_;
};

TEST_F(QtTranslationsTest, DialogsSpeakGermanUnderAnEnglishLocale)
{
    if (!SystemHasGerman())
        GTEST_SKIP() << "Qt's German catalogues are not installed in "
                     << kSystemFolder.toStdString();
    // With the default locale forced to English, German texts afterwards can only come from the
    // installed catalogues.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    // Baseline: the dialogs are English before anything is installed.
    ExpectEnglish(ShownTexts());
    EXPECT_TRUE(pgm::l10n::InstallQtTranslations());
    ExpectGerman(ShownTexts());
}

TEST_F(QtTranslationsTest, TheBaseCatalogueAloneIsEnough)
{
    // A system with the base module's catalogue but without the catalogue
    // that gathers all modules.
    if (!SystemHasGerman())
        GTEST_SKIP() << "Qt's German catalogues are not installed in "
                     << kSystemFolder.toStdString();
    // Only qtbase_de.qm is copied, so no qt_de.qm exists in this folder.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ASSERT_TRUE(
        QFile::copy(kSystemFolder + u"/qtbase_de.qm"_s, folder.filePath(u"qtbase_de.qm"_s)));
    EXPECT_TRUE(pgm::l10n::InstallQtTranslations(folder.path()));
    ExpectGerman(ShownTexts());
}

TEST_F(QtTranslationsTest, WithoutUsableCataloguesQtStaysEnglish)
{
    struct Case
    {
        const char* Name;
        // An empty value means no files are written.
        QByteArray Garbage; // written as qt_de.qm and qtbase_de.qm; empty: no files
    } cases[] = {{"no catalogues", {}},
                 {"damaged catalogues", QByteArray("not a catalogue\0\xff", 17)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        if (!c.Garbage.isEmpty())
            for (const QString& name : {u"qt_de.qm"_s, u"qtbase_de.qm"_s}) {
                QFile file(folder.filePath(name));
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(c.Garbage);
            }
        // Both missing and unreadable catalogues must make the call report false and leave the
        // dialogs English.
        EXPECT_FALSE(pgm::l10n::InstallQtTranslations(folder.path()));
        ExpectEnglish(ShownTexts());
    }
    // An empty folder path and a folder that does not exist are refused the same way.
    EXPECT_FALSE(pgm::l10n::InstallQtTranslations(QString()));
    EXPECT_FALSE(pgm::l10n::InstallQtTranslations(u"/nonexistent/translations"_s));
    ExpectEnglish(ShownTexts());
}

} // namespace
