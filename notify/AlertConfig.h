#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace pgm::notify {

enum class TWindowPosition
{
    wpLeftTop,
    wpRightTop,
    wpLeftBottom,
    wpRightBottom,
    wpPreset,
    wpCenter
};

// The pop-up's configuration. The member defaults are the component's own;
// Program() gives the values the main window's pop-up carries.
struct TAlertConfig
{
    int PopupWidth = 300;
    int PopupHeight = 100;
    TWindowPosition WindowPosition = TWindowPosition::wpRightBottom;
    int PopupLeft = 0;
    int PopupTop = 0;
    int ScreenMarginX = 0;
    int ScreenMarginY = 0;
    int AlphaStart = 0;
    int AlphaEnd = 180;
    int FadeStep = 2; // at least 1
    int FadeTime = 50;
    int DisplayTime = 5000;
    bool AutoHide = true;
    bool AutoSize = false;
    bool AutoDelete = false;
    bool ShowDelete = true;
    bool ShowPopup = false;
    bool ShowScrollers = false;
    bool AlwaysOnTop = false;
    int MarginX = 4;
    int MarginY = 1;
    QString PositionFormat = QStringLiteral("%d of %d");
    QString HintCloseBtn = QStringLiteral("Close");
    QString HintPrevBtn = QStringLiteral("Previous");
    QString HintNextBtn = QStringLiteral("Next");
    QString HintDeleteBtn = QStringLiteral("Delete");
    QString HintPopupBtn = QStringLiteral("Popup");
    QFont Font = DefaultFont();

    QColor WindowColor{196, 218, 250};
    QColor WindowColorTo{160, 191, 245};
    QColor CaptionColor{89, 135, 214};
    QColor CaptionColorTo{0, 45, 150};
    QColor BorderColor{0, 45, 150};
    QColor BtnHoverColor{255, 255, 220};
    QColor BtnHoverColorTo{247, 192, 91};
    QColor BtnDownColor{232, 127, 8};
    QColor BtnDownColorTo{247, 218, 124};

    // "Microsoft Sans Serif" at 11 pixels, with a metric-compatible fallback.
    static QFont DefaultFont();
    // The values of the main window's pop-up.
    static TAlertConfig Program();

    // PositionFormat filled with two numbers ("%d von %d" -> "2 von 5").
    QString FormatPosition(int position, int count) const;
};

} // namespace pgm::notify
