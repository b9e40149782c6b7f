#pragma once

#include <QLabel>

namespace pgm::widgets {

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
    bool pressed_ = false;
};

// Whether a key press opens a focused link: Enter, Return or Space with no
// modifier but the keypad's.
bool OpensLink(const QKeyEvent* event);

} // namespace pgm::widgets
