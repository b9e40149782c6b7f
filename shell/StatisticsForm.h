#pragma once

#include "engine/DailyTally.h"

#include <QDate>
#include <QDialog>
#include <QPair>
#include <QString>
#include <QStringList>

#include <cstdint>

class QBarSet;
class QChart;
class QChartView;
class QLabel;
class QPushButton;

namespace pgm::shell {

// "Statistik": the space freed and the files removed per day over the last
// StatisticsDays days up to today, from the daily tally, as two bar charts
// one above the other, with the sums below. An empty or missing tally shows
// a sentence instead of charts full of nothing.
class TStatisticsForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int StatisticsDays = 90;

    // Reads the tally at `tallyPath` once; `today` is the last day shown.
    TStatisticsForm(const QString& tallyPath, QDate today, QWidget* parent = nullptr);

    // "Letzte 90 Tage: 1.234 Dateien entfernt, 3,4 GB freigegeben"
    static QString SumText(std::int64_t files, std::int64_t bytes);
    // The unit of the space chart for the largest day: its bytes per unit
    // and its name ("KB", "MB", "GB", "TB").
    struct SizeUnit
    {
        double bytes = 1024.0;
        QString name = QStringLiteral("KB");
    };
    static SizeUnit UnitFor(std::int64_t largestDay);

    // The days shown, oldest first, one bar each; the labels under them,
    // one a week ending today ("13.12.").
    const QList<QDate>& Days() const { return days_; }
    QStringList DayLabels() const;
    SizeUnit BytesUnit() const { return unit_; }

    QLabel* MessageLabel = nullptr; // the empty tally's sentence or a read error
    QLabel* SumLabel = nullptr;
    QChartView* BytesView = nullptr; // null when there is nothing to draw
    QChartView* FilesView = nullptr;
    QBarSet* BytesSet = nullptr; // per day, in BytesUnit
    QBarSet* FilesSet = nullptr;
    QPushButton* CloseButton = nullptr;

private:
    QChartView* MakeChart(const QString& title, QBarSet* set, double top, double minimumTop,
                          const QString& format);

    QList<QDate> days_;
    QList<QPair<int, QString>> dayLabels_; // index into days_, text
    SizeUnit unit_;
};

} // namespace pgm::shell
