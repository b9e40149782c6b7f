#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QWidget>

#include <vector>

namespace pgm::widgets {

// The background of a window: a gradient in bands that always covers its
// parent's whole client area, lies beneath every sibling and lets the mouse
// through. The drawn gradient is kept for the size it was drawn at, so a
// repaint at the same size only copies it.
class TGradient : public QWidget
{
    Q_OBJECT

public:
    // Horizontal runs left to right, vertical top to bottom.
    enum GradientStyle
    {
        grHorizontal,
        grVertical
    };

    // One band along the gradient's direction; `end` is excluded.
    struct Band
    {
        int start = 0;
        int end = 0;
        QColor color;
    };

    explicit TGradient(QWidget* parent = nullptr);
    ~TGradient() override;

    GradientStyle Style() const { return style_; }
    void SetStyle(GradientStyle style);
    QColor StartColor() const { return startColor_; }
    void SetStartColor(const QColor& color);
    QColor EndColor() const { return endColor_; }
    void SetEndColor(const QColor& color);
    quint16 Steps() const { return steps_; }
    void SetSteps(quint16 steps);

    // How often the kept bitmap has been drawn anew.
    int CacheBuilds() const { return cacheBuilds_; }

    // The bands over `extent` pixels: Steps bands, or one per pixel when the
    // extent is smaller, plus one more that starts at the far edge. No extent
    // gives no bands.
    static std::vector<Band> Bands(const QColor& start, const QColor& end, quint16 steps,
                                   int extent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Forget();
    void FollowParent();
    void DrawCache();

    GradientStyle style_ = grHorizontal;
    QColor startColor_{0, 0, 255};
    QColor endColor_{0, 0, 0};
    quint16 steps_ = 100;

    QImage cache_;
    QSize cachedSize_; // invalid until the first drawing and after a change
    int cacheBuilds_ = 0;
    QWidget* watchedParent_ = nullptr;
};

} // namespace pgm::widgets
