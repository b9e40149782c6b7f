#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <deque>
#include <memory>
#include <optional>

namespace pgm::notify {

class TAlertPopup;
class TMsgCollection;

// One message of the pop-up. Assigning its text or colours tells the
// pop-up, which repaints when the message is on display.
class TMsgCollectionItem
{
public:
    explicit TMsgCollectionItem(TMsgCollection* collection) : collection_(collection) {}

    const QStringList& Text() const { return text_; }
    void SetText(const QStringList& text);
    void SetText(const QString& line) { SetText(QStringList{line}); }
    // The lines joined without any separator: what the pop-up draws.
    const QString& JoinedText() const { return joined_; }

    const std::optional<QColor>& Color() const { return color_; }
    const std::optional<QColor>& ColorTo() const { return colorTo_; }
    void SetColor(const std::optional<QColor>& color);
    void SetColorTo(const std::optional<QColor>& color);

    int ImageIndex = 0;
    int Tag = 0;

    // Copies text, image index, tag and colours from another message.
    void Assign(const TMsgCollectionItem& other);

private:
    TMsgCollection* collection_;
    QStringList text_;
    QString joined_;
    std::optional<QColor> color_;
    std::optional<QColor> colorTo_;
};

// The pop-up's messages, oldest first. It keeps the newest Capacity messages:
// a program that runs for months must not grow without end.
class TMsgCollection
{
public:
    static constexpr int Capacity = 10000;

    explicit TMsgCollection(TAlertPopup* owner) : owner_(owner) {}

    // Appends an empty message and returns it; the caller assigns its text.
    TMsgCollectionItem& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    // std::out_of_range for a bad index.
    TMsgCollectionItem& Item(int index);
    const TMsgCollectionItem& Item(int index) const;
    void Delete(int index);

private:
    friend class TMsgCollectionItem;
    void ItemChanged();

    TAlertPopup* owner_;
    std::deque<std::unique_ptr<TMsgCollectionItem>> items_;
};

} // namespace pgm::notify
