#pragma once

#include "widgets/PictureLink.h"

#include <QColor>
#include <QString>
#include <QWidget>

class QFontMetrics;

namespace pgm::widgets {

// A one-line clickable text that underlines itself in its hover colour while
// the mouse is over it. With AutoSize it is exactly as large as its caption;
// narrower, the caption ends in "...".
class TLinkLabel : public QWidget
{
    Q_OBJECT

public:
    explicit TLinkLabel(QWidget* parent = nullptr);
    explicit TLinkLabel(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor FontColor() const { return fontColor_; }
    void SetFontColor(const QColor& color);
    QColor HoverColor() const { return hoverColor_; }
    void SetHoverColor(const QColor& color);
    // Transparent labels show their parent's painting; others fill their
    // area with the palette's window colour.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool transparent);
    int VertSpacing() const { return vertSpacing_; }
    void SetVertSpacing(int spacing);
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    bool Hovered() const { return hovered_; }
    // The text as painted at the current width.
    QString DisplayedText() const;
    // The caption's width + 1 by its height + VertSpacing.
    QSize sizeHint() const override;

    // `text` cut at the end and ended with "..." so that it fits `width`.
    static QString ElideEnd(const QString& text, const QFontMetrics& metrics, int width);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ApplyAutoSize();
    void SetHovered(bool hovered);

    QString caption_;
    QColor fontColor_;
    QColor hoverColor_;
    bool transparent_ = false;
    int vertSpacing_ = 2;
    bool autoSize_ = true;
    bool hovered_ = false;
    LinkPress press_;
};

} // namespace pgm::widgets
