/*
 * Builds a dialog of daily totals over the last StatisticsDays days, ending today. The tally file
 * is read once, and days without a record count as zero. Two bar charts show freed space and
 * removed files per day, with a line of sums under them. An unreadable tally, or one with no days,
 * shows only a message instead of the charts. Byte values are scaled to one unit chosen from the
 * largest day, and the day axis has a label every seventh day, ending at today.
 */
#include "shell/StatisticsForm.h"

#include "shell/PreviewModel.h"

#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace pgm::shell {
namespace {

QLabel* PlainLabel(QWidget* parent)
{
    // Texts here include file names and system errors: never rich text.
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// The chart's own colours follow the window's: a dark palette gets the dark
// theme, or black labels would sit on a dark background.
QChart::ChartTheme ThemeFor(const QPalette& palette)
{
    // Lightness runs from 0 to 255, so 128 splits dark window colours from light ones.
    return palette.color(QPalette::Window).lightness() < 128 ? QChart::ChartThemeDark
                                                             : QChart::ChartThemeLight;
}

} // namespace

TStatisticsForm::TStatisticsForm(const QString& tallyPath, QDate today, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Statistik"));
    auto* layout = new QVBoxLayout(this);
    MessageLabel = PlainLabel(this);
    SumLabel = PlainLabel(this);
    layout->addWidget(MessageLabel);

    const engine::TallyRead read = engine::ReadTally(tallyPath);
    // days_[0] is the oldest day and the last entry is today.
    for (int back = StatisticsDays - 1; back >= 0; --back)
        days_.append(today.addDays(-back));
    // Starts at (StatisticsDays - 1) % 7 so that the last label falls on today; for example, with
    // 10 days the labels sit at indices 2 and 9.
    for (int index = (StatisticsDays - 1) % 7; index < StatisticsDays; index += 7)
        dayLabels_.append({index, days_[index].toString(QStringLiteral("dd.MM."))});

    if (read.status == engine::TallyRead::Status::Unusable) {
        MessageLabel->setText(QStringLiteral("Die Zählung kann nicht gelesen werden.\n") +
                              read.error);
    } else if (read.days.empty()) {
        MessageLabel->setText(QStringLiteral("Noch keine Läufe gezählt."));
    } else {
        MessageLabel->hide();
        std::int64_t files = 0;
        std::int64_t bytes = 0;
        std::int64_t largestBytes = 0;
        std::int64_t largestFiles = 0;
        // Only the window's days are looked up, so records outside it count toward neither the
        // sums nor the largest day.
        for (const QDate& day : days_) {
            const auto found = read.days.find(day);
            if (found == read.days.end())
                continue;
            files = engine::SaturatedAdd(files, found->second.files);
            bytes = engine::SaturatedAdd(bytes, found->second.bytes);
            largestBytes = std::max(largestBytes, found->second.bytes);
            largestFiles = std::max(largestFiles, found->second.files);
        }
        // The unit comes from the largest single day, not the total, so the tallest bar stays
        // readable in that unit.
        unit_ = UnitFor(largestBytes);
        BytesSet = new QBarSet(QStringLiteral("Freigegeben"));
        FilesSet = new QBarSet(QStringLiteral("Entfernt"));
        for (const QDate& day : days_) {
            const auto found = read.days.find(day);
            const engine::DayCount count =
                found == read.days.end() ? engine::DayCount() : found->second;
            BytesSet->append(static_cast<double>(count.bytes) / unit_.bytes);
            FilesSet->append(static_cast<double>(count.files));
        }
        BytesView = MakeChart(QStringLiteral("Freigegebener Speicher je Tag (%1)").arg(unit_.name),
                              BytesSet, static_cast<double>(largestBytes) / unit_.bytes, 1.0,
                              QStringLiteral("%.1f"));
        FilesView = MakeChart(QStringLiteral("Entfernte Dateien je Tag"), FilesSet,
                              static_cast<double>(largestFiles), 4.0, QStringLiteral("%.0f"));
        layout->addWidget(BytesView, 1);
        layout->addWidget(FilesView, 1);
        SumLabel->setText(SumText(files, bytes));
    }
    layout->addWidget(SumLabel);
    // Only the chart case sets the sum text; in the message cases it stays empty and the label is
    // hidden.
    if (SumLabel->text().isEmpty())
        SumLabel->hide();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    CloseButton = new QPushButton(QStringLiteral("Schließen"), this);
    CloseButton->setDefault(true);
    connect(CloseButton, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(CloseButton);
    layout->addLayout(buttons);
    // Only the charts need the larger size; a message-only dialog keeps its natural size.
    if (BytesView)
        resize(900, 700);
}

QChartView* TStatisticsForm::MakeChart(const QString& title, QBarSet* set, double top,
                                       double minimumTop, const QString& format)
{
    auto* chart = new QChart;
    chart->setTheme(ThemeFor(palette()));
    chart->setTitle(title);
    chart->legend()->hide();
    chart->setLocale(QLocale(QLocale::German, QLocale::Germany));
    chart->setLocalizeNumbers(true);
    auto* series = new QBarSeries;
    series->append(set);
    series->setBarWidth(0.8);
    chart->addSeries(series);

    // Ninety dates side by side do not fit: a label a week, ending today,
    // under the day's bar, with a grid line there.
    auto* dayAxis = new QCategoryAxis;
    // Bars sit on whole indices 0 to N-1, so the range reaches half a slot past each end to keep
    // the outer bars whole.
    dayAxis->setRange(-0.5, static_cast<double>(days_.size()) - 0.5);
    dayAxis->setStartValue(-0.5);
    // Each label is placed at its bar's index rather than between category bounds.
    dayAxis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    for (const auto& [index, label] : dayLabels_)
        dayAxis->append(label, index);
    chart->addAxis(dayAxis, Qt::AlignBottom);
    series->attachAxis(dayAxis);

    auto* valueAxis = new QValueAxis;
    // An axis up to at least a few whole units: a day of one file would
    // otherwise fill the chart and label its ticks 0,25 files.
    valueAxis->setRange(0.0, std::max(top, minimumTop));
    valueAxis->setLabelFormat(format);
    valueAxis->applyNiceNumbers();
    chart->addAxis(valueAxis, Qt::AlignLeft);
    series->attachAxis(valueAxis);

    auto* view = new QChartView(chart, this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(220);
    return view;
}

QStringList TStatisticsForm::DayLabels() const
{
    QStringList labels;
    for (const auto& entry : dayLabels_)
        labels.append(entry.second);
    return labels;
}

QString TStatisticsForm::SumText(std::int64_t files, std::int64_t bytes)
{
    // The day count is the fixed window length, not the number of days with records.
    return QStringLiteral("Letzte %1 Tage: %2 entfernt, %3 freigegeben")
        .arg(StatisticsDays)
        .arg(TPreviewModel::CountText(files), TPreviewModel::SizeText(bytes));
}

// Steps up a unit while the largest day is at least 1024 of the next unit. For example, 3,000,000
// bytes passes 1024 × 1024 = 1,048,576 once and gives MB at 1,048,576 bytes per unit. Anything
// under 1,048,576 bytes, zero included, stays in KB, and TB is the last unit.
TStatisticsForm::SizeUnit TStatisticsForm::UnitFor(std::int64_t largestDay)
{
    static const char* const names[] = {"KB", "MB", "GB", "TB"};
    double bytes = 1024.0;
    std::size_t unit = 0;
    while (unit + 1 < std::size(names) && static_cast<double>(largestDay) >= bytes * 1024.0) {
        bytes *= 1024.0;
        ++unit;
    }
    return {bytes, QString::fromLatin1(names[unit])};
}

} // namespace pgm::shell
