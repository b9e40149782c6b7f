#include "shell/CheckListView.h"

#include <QStyledItemDelegate>

#include <algorithm>

namespace pgm::shell {
namespace {

// The extent is the width the entries report: the view then sets its
// scroll range from it by itself. Setting the scroll bar's range after the
// view had set its own made the two disagree, the bar show and hide, and
// the view lay itself out for ever.
class ExtentDelegate : public QStyledItemDelegate
{
public:
    explicit ExtentDelegate(CheckListView* view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(std::max(size.width(), view_->ScrollExtent()));
        return size;
    }

private:
    const CheckListView* view_;
};

} // namespace

CheckListView::CheckListView(QWidget* parent) : QListView(parent)
{
    setItemDelegate(new ExtentDelegate(this));
}

void CheckListView::SetScrollExtent(int extent)
{
    if (extent <= scrollExtent_)
        return;
    scrollExtent_ = extent;
    scheduleDelayedItemsLayout();
}

} // namespace pgm::shell
