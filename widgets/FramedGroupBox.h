#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

namespace pgm::widgets {

// A group box with a thin one-coloured frame and its caption at the top left,
// standing in a gap of the frame's top line. It paints no background, so the
// window's gradient shows through. Its contents margins are the client area,
// so a layout set on it keeps clear of frame and caption.
class TFramedGroupBox : public QWidget
{
    Q_OBJECT

public:
    explicit TFramedGroupBox(QWidget* parent = nullptr);
    explicit TFramedGroupBox(const QString& caption, QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    QColor BorderColor() const { return borderColor_; }
    void SetBorderColor(const QColor& color);

    // Where the caption is written, in the box's font.
    QRect CaptionRect() const;
    // The rectangle whose outline is the frame.
    QRect FrameRect() const;
    // The area left for the controls inside the box.
    QRect ClientRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The caption's width and height; an empty caption has neither.
    QSize CaptionSize() const;
    void UpdateMargins();

    QString caption_;
    QColor borderColor_{192, 192, 192};
};

} // namespace pgm::widgets
