#pragma once

#include <QListView>

namespace pgm::shell {

// A check list whose horizontal scroll range is at least a given extent,
// so that long entries can be scrolled into view; the extent only grows.
class CheckListView : public QListView
{
public:
    using QListView::QListView;

    int ScrollExtent() const { return scrollExtent_; }
    void SetScrollExtent(int extent);

protected:
    void updateGeometries() override;

private:
    int scrollExtent_ = 0;
};

} // namespace pgm::shell
