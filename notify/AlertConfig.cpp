#include "notify/AlertConfig.h"

#include "widgets/ProgramFont.h"

namespace pgm::notify {

QFont TAlertConfig::DefaultFont()
{
    return widgets::ProgramFont();
}

TAlertConfig TAlertConfig::Program()
{
    TAlertConfig config;
    config.FadeTime = 1;
    config.DisplayTime = 3000;
    // The program speaks German in every window, its pop-up too.
    config.PositionFormat = QStringLiteral("%d von %d");
    config.HintCloseBtn = QStringLiteral("Schließen");
    config.HintPrevBtn = QStringLiteral("Zurück");
    config.HintNextBtn = QStringLiteral("Weiter");
    config.HintDeleteBtn = QStringLiteral("Löschen");
    return config;
}

QString TAlertConfig::FormatPosition(int position, int count) const
{
    // Only "%d" is a placeholder; it takes the numbers in turn.
    QString out;
    const int numbers[] = {position, count};
    int used = 0;
    for (qsizetype i = 0; i < PositionFormat.size(); ++i) {
        if (PositionFormat[i] == u'%' && i + 1 < PositionFormat.size() &&
            PositionFormat[i + 1] == u'd' && used < 2) {
            out += QString::number(numbers[used++]);
            ++i;
        } else {
            out += PositionFormat[i];
        }
    }
    return out;
}

} // namespace pgm::notify
