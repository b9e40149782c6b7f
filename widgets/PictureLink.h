#pragma once

#include <QLabel>

namespace pgm::widgets {

// A link's left mouse button: it opens the link when released over the
// link after a press there; released elsewhere, the user changed their mind.
class LinkPress
{
public:
    void Pressed(const QMouseEvent* event);
    // True when this release opens the link; false for other buttons too.
    bool Released(const QMouseEvent* event, const QRect& area);
    void Forget() { pressed_ = false; }

private:
    bool pressed_ = false;
};

// A picture that is a link: a click on it, or Enter or Space while it has
// the keyboard focus, opens it. It takes the focus by Tab and shows it with
// the style's focus frame.
class TPictureLink : public QLabel
{
    Q_OBJECT

public:
    explicit TPictureLink(QWidget* parent = nullptr);

Q_SIGNALS:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    LinkPress press_;
};

// Whether a key press opens a focused link: Enter, Return or Space with no
// modifier but the keypad's.
bool OpensLink(const QKeyEvent* event);
// For a link's keyPressEvent: true when the key opens it now (the event is
// then taken; a held key opens it once).
bool TakeOpeningKey(QKeyEvent* event);

} // namespace pgm::widgets
