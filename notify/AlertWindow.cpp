// Placeholder until the painting and mouse handling land.
#include "notify/AlertWindow.h"

#include "notify/AlertPopup.h"

namespace pgm::notify {

TAlertWindow::TAlertWindow(TAlertPopup& popup, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus),
      popup_(popup)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
}

void TAlertWindow::paintEvent(QPaintEvent*) {}
void TAlertWindow::mousePressEvent(QMouseEvent*) {}
void TAlertWindow::mouseMoveEvent(QMouseEvent*) {}
void TAlertWindow::mouseReleaseEvent(QMouseEvent*) {}
void TAlertWindow::leaveEvent(QEvent*) {}

} // namespace pgm::notify
