// "Statistik": the tally of runs on faked days drawn per day, the sums, and
// what shows when there is nothing to draw.
#include "shell/StatisticsForm.h"

#include "engine/CheckListModel.h"
#include "engine/Cleaner.h"
#include "engine/Filters.h"
#include "tests/engine/FakeRunHost.h"
#include "tests/support/TempTree.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace pgm;
using shell::TStatisticsForm;
using test::TempTree;

// Runs a real `Cleaner` over a scratch tree with the default filters, and keeps its tally in a
// second scratch tree. `RunOn` fakes the clock for one run, so each run lands on a chosen day.
class StatisticsFormTest : public testing::Test
{
protected:
    // The cleaner is declared last, so `folders`, `filters` and `host` are already built when it
    // is.
    StatisticsFormTest() : cleaner(folders, filters, host)
    {
        engine::ApplyDefaultFilters(filters);
        folders.Append(tree.RootText(), true);
        cleaner.TallyPath = Tally();
    }
    QString Tally() const { return engine::TallyPathIn(data.RootText()); }
    // One run whose clock says `day`, removing files of these sizes.
    void RunOn(QDate day, std::initializer_list<std::int64_t> sizes)
    {
        // Files are named f1.tmp, f2.tmp and so on, again in each run; the previous run has
        // already removed its own.
        int n = 0;
        for (const std::int64_t size : sizes)
            tree.File("f" + QByteArray::number(++n) + ".tmp", size);
        // The clock is in nanoseconds: milliseconds since the epoch, at noon local time on `day`,
        // times 1 000 000.
        const std::int64_t ns =
            QDateTime(day, QTime(12, 0)).toMSecsSinceEpoch() * std::int64_t{1000000};
        cleaner.Clock = [ns] {
            return ns;
        };
        ASSERT_TRUE(cleaner.StartDeleting());
        // Every file made must be removed, so the tally counts exactly these sizes.
        ASSERT_EQ(cleaner.FileCount(), static_cast<std::int64_t>(sizes.size()));
    }

    const QDate today{2026, 12, 13};
    TempTree tree;
    TempTree data;
    engine::CheckListModel folders;
    engine::CheckListModel filters;
    test::FakeHost host;
    engine::Cleaner cleaner;
};

// The 90 days run from today - 89 to today. So index 0 is today - 89, 49 is today - 40, and 89 is
// today. The runs 90 days back and 3 days ahead fall outside and are not drawn.
TEST_F(StatisticsFormTest, ThreeRunsOnThreeDaysShowOnTheirDaysAndZeroElsewhere)
{
    RunOn(today.addDays(-89), {3 << 20, 1024}); // the first day shown
    RunOn(today.addDays(-40), {512 << 10});
    RunOn(today, {10, 10, 10});
    RunOn(today.addDays(-90), {999}); // one day too old
    RunOn(today.addDays(3), {777});   // a clock set ahead
    const std::map<int, std::pair<std::int64_t, std::int64_t>> expected = {
        {0, {2, (3 << 20) + 1024}},
        {49, {1, 512 << 10}},
        {89, {3, 30}},
    };

    TStatisticsForm form(Tally(), today);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Statistik"));
    EXPECT_TRUE(form.MessageLabel->isHidden());
    ASSERT_NE(form.BytesView, nullptr);
    ASSERT_NE(form.FilesView, nullptr);
    ASSERT_EQ(form.Days().size(), 90);
    // 2026-12-13 minus 89 days is 2026-09-15.
    EXPECT_EQ(form.Days().first(), QDate(2026, 9, 15));
    EXPECT_EQ(form.Days().last(), today);
    const QStringList labels = form.DayLabels();
    // Every seventh day is labelled, from 20.09., the sixth day, onward. 20.09. plus 12 × 7 days
    // is 13.12., which makes 13 labels.
    ASSERT_EQ(labels.size(), 13);
    EXPECT_EQ(labels.first(), QStringLiteral("20.09."));
    EXPECT_EQ(labels[1], QStringLiteral("27.09."));
    EXPECT_EQ(labels.last(), QStringLiteral("13.12."));
    // The largest day holds 3 MiB + 1024 bytes, which is at least 1 << 20, so MB is the unit.
    EXPECT_EQ(form.BytesUnit().name, QStringLiteral("MB"));
    EXPECT_EQ(form.BytesView->chart()->title(),
              QStringLiteral("Freigegebener Speicher je Tag (MB)"));
    ASSERT_EQ(form.BytesSet->count(), 90);
    ASSERT_EQ(form.FilesSet->count(), 90);
    for (int i = 0; i < 90; ++i) {
        const auto found = expected.find(i);
        const std::int64_t files = found == expected.end() ? 0 : found->second.first;
        const std::int64_t bytes = found == expected.end() ? 0 : found->second.second;
        EXPECT_EQ(form.FilesSet->at(i), static_cast<double>(files)) << i;
        // The byte bars hold MB values; times 1048576 gives the bytes back.
        EXPECT_DOUBLE_EQ(form.BytesSet->at(i) * 1048576.0, static_cast<double>(bytes)) << i;
    }
    // 3.671.070 bytes are 3,5 MB; the two days outside the 90 are left out.
    EXPECT_EQ(form.SumLabel->text(),
              QStringLiteral("Letzte 90 Tage: 6 Dateien entfernt, 3,5 MB freigegeben"));
    EXPECT_FALSE(form.SumLabel->isHidden());
    // The sum is shown as plain text.
    EXPECT_EQ(form.SumLabel->textFormat(), Qt::PlainText);

    EXPECT_EQ(form.CloseButton->text(), QStringLiteral("Schließen"));
    form.show();
    form.CloseButton->click();
    EXPECT_FALSE(form.isVisible());
}

// The count 1 takes the singular ("Datei", "Byte"). Larger numbers use a dot for thousands and a
// comma for decimals: 3650722201 / 2^30 ≈ 3,4 GB. `UnitFor` picks KB below 1 MiB, even for 0, then
// MB and GB, and TB for anything from 2^40 up, even 2^55.
TEST(StatisticsFormTexts, SumLineAndUnitsReadAsGerman)
{
    EXPECT_EQ(TStatisticsForm::SumText(1, 1),
              QStringLiteral("Letzte 90 Tage: 1 Datei entfernt, 1 Byte freigegeben"));
    EXPECT_EQ(TStatisticsForm::SumText(1234, std::int64_t{3650722201}),
              QStringLiteral("Letzte 90 Tage: 1.234 Dateien entfernt, 3,4 GB freigegeben"));
    const struct
    {
        std::int64_t largest;
        const char* name;
        double bytes;
    } units[] = {
        {0, "KB", 1024.0},
        {(1 << 20) - 1, "KB", 1024.0},
        {1 << 20, "MB", 1048576.0},
        {std::int64_t{1} << 30, "GB", 1073741824.0},
        {std::int64_t{1} << 40, "TB", 1099511627776.0},
        {std::int64_t{1} << 55, "TB", 1099511627776.0},
    };
    for (const auto& u : units) {
        const TStatisticsForm::SizeUnit unit = TStatisticsForm::UnitFor(u.largest);
        EXPECT_EQ(unit.name, QString::fromLatin1(u.name)) << u.largest;
        EXPECT_EQ(unit.bytes, u.bytes) << u.largest;
    }
}

// The cases share one data tree and run in order. The first starts without a tally. The second
// writes a tally whose lines are all bad: a negative count and markup. The third removes it and
// puts a symbolic link at the tally's name; that gives the "cannot be read" text, not "no runs".
// Neither case builds a chart, and the sum stays hidden.
TEST_F(StatisticsFormTest, NothingToDrawShowsASentenceInsteadOfCharts)
{
    const QByteArray path = QFile::encodeName(Tally());
    const struct
    {
        const char* what;
        std::function<void()> make;
        const char* sentence;
    } cases[] = {
        {"no tally", [] {}, "Noch keine Läufe gezählt."},
        {"only junk",
         [&] {
             QFile file(Tally());
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("purgomat-daily-tally 1\n2026-12-13\t-1\t5\n<b>junk</b>\n");
         },
         "Noch keine Läufe gezählt."},
        {"a link at the name",
         [&] {
             QFile::remove(Tally());
             data.File("target", 0);
             data.Link("pgm-tally.txt", data.Path("target"));
         },
         "Die Zählung kann nicht gelesen werden.\nDatei "},
    };
    for (const auto& c : cases) {
        c.make();
        TStatisticsForm form(Tally(), today);
        EXPECT_FALSE(form.MessageLabel->isHidden()) << c.what;
        EXPECT_TRUE(form.MessageLabel->text().startsWith(QString::fromUtf8(c.sentence)))
            << c.what << ": " << qPrintable(form.MessageLabel->text());
        // Plain text, so markup from a tally's content is shown, not rendered.
        EXPECT_EQ(form.MessageLabel->textFormat(), Qt::PlainText);
        EXPECT_EQ(form.BytesView, nullptr) << c.what;
        EXPECT_EQ(form.FilesView, nullptr) << c.what;
        EXPECT_TRUE(form.SumLabel->isHidden()) << c.what;
    }
}

// A dark window colour (lightness 30) gives both charts the dark theme; a light one (240) gives
// the light theme.
TEST_F(StatisticsFormTest, TheChartsFollowALightOrDarkPalette)
{
    RunOn(today, {10});
    const QPalette original = QApplication::palette();
    const struct
    {
        QColor window;
        QChart::ChartTheme theme;
    } cases[] = {
        {QColor(30, 30, 30), QChart::ChartThemeDark},
        {QColor(240, 240, 240), QChart::ChartThemeLight},
    };
    for (const auto& c : cases) {
        QPalette palette = original;
        palette.setColor(QPalette::Window, c.window);
        // The text colour contrasts with the window, so the palette is a consistent light or dark
        // one.
        palette.setColor(QPalette::WindowText, c.window.lightness() < 128 ? Qt::white : Qt::black);
        QApplication::setPalette(palette);
        TStatisticsForm form(Tally(), today);
        ASSERT_NE(form.BytesView, nullptr);
        EXPECT_EQ(form.BytesView->chart()->theme(), c.theme) << c.window.name().toStdString();
        EXPECT_EQ(form.FilesView->chart()->theme(), c.theme) << c.window.name().toStdString();
    }
    // The application's palette is restored, so later tests do not inherit the last case's
    // colours.
    QApplication::setPalette(original);
}

} // namespace
