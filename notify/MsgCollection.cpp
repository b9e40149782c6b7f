/*
 * Keeps the messages as unique_ptrs in a deque and reports each change to the owning popup. Edits
 * go to MessageEdited, additions and deletions to MessagesChanged, and an evicted oldest message
 * to MessageDropped before the addition is reported. A null owner receives nothing.
 */
#include "notify/MsgCollection.h"

#include "notify/AlertPopup.h"

#include <stdexcept>

namespace pgm::notify {

void TMsgCollectionItem::SetText(const QStringList& text)
{
    text_ = text;
    // The joined form is cached here so painting need not rebuild it.
    joined_ = text.join(QString());
    collection_->ItemChanged();
}

void TMsgCollectionItem::SetColor(const std::optional<QColor>& color)
{
    color_ = color;
    collection_->ItemChanged();
}

void TMsgCollectionItem::SetColorTo(const std::optional<QColor>& color)
{
    colorTo_ = color;
    collection_->ItemChanged();
}

void TMsgCollectionItem::Assign(const TMsgCollectionItem& other)
{
    text_ = other.text_;
    joined_ = other.joined_;
    ImageIndex = other.ImageIndex;
    Tag = other.Tag;
    color_ = other.color_;
    colorTo_ = other.colorTo_;
    collection_->ItemChanged();
}

TMsgCollectionItem& TMsgCollection::Add()
{
    // At Capacity the oldest message goes first. With 10000 messages, index 0 is dropped and the
    // new one lands at index 9999.
    if (Count() >= Capacity) {
        items_.pop_front();
        if (owner_)
            owner_->MessageDropped();
    }
    // Items live behind unique_ptr, so a returned reference stays valid until that item is deleted
    // or evicted.
    items_.push_back(std::make_unique<TMsgCollectionItem>(this));
    if (owner_)
        owner_->MessagesChanged();
    return *items_.back();
}

TMsgCollectionItem& TMsgCollection::Item(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Invalid Index");
    return *items_[static_cast<std::size_t>(index)];
}

const TMsgCollectionItem& TMsgCollection::Item(int index) const
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Invalid Index");
    return *items_[static_cast<std::size_t>(index)];
}

void TMsgCollection::Delete(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Invalid Index");
    items_.erase(items_.begin() + index);
    if (owner_)
        owner_->MessagesChanged();
}

void TMsgCollection::ItemChanged()
{
    if (owner_)
        owner_->MessageEdited();
}

} // namespace pgm::notify
