#pragma once

#include <QListView>

namespace pgm::shell {

// A check list whose entries can be scrolled at least a given extent wide,
// so that long entries can be scrolled into view; the extent only grows.
class CheckListView : public QListView
{
public:
    explicit CheckListView(QWidget* parent = nullptr);

    int ScrollExtent() const { return scrollExtent_; }
    void SetScrollExtent(int extent);

private:
    int scrollExtent_ = 0;
};

} // namespace pgm::shell
