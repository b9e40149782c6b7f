#include "shell/CheckListView.h"

#include <QScrollBar>

namespace pgm::shell {

void CheckListView::SetScrollExtent(int extent)
{
    if (extent <= scrollExtent_)
        return;
    scrollExtent_ = extent;
    updateGeometries();
}

void CheckListView::updateGeometries()
{
    QListView::updateGeometries();
    // The view measures its entries itself; the extent widens that range.
    const int beyond = scrollExtent_ - viewport()->width();
    QScrollBar* bar = horizontalScrollBar();
    if (beyond > bar->maximum())
        bar->setRange(0, beyond);
}

} // namespace pgm::shell
