#pragma once

#include <QString>
#include <QWidget>

#include <functional>

namespace pgm::update {

enum TEllipseType
{
    etNone,
    etEndEllipse,
    etPathEllipse
};

// The text that a label `width` wide shows for `text`. End ellipsis keeps the
// longest start of the text that fits with "..." after it; path ellipsis
// keeps the file name (from the last "/" or "\" on) whole and shortens the
// folder part before it, falling back to the end ellipsis when not even one
// character of that part fits. Text is cut only between whole characters.
// `measure` gives the drawn width of a text.
QString EllipsizedText(const QString& text, TEllipseType type, int width,
                       const std::function<int(const QString&)>& measure);

// A one-line label that paints its caption itself, shortened to its width.
// The caption is always plain text.
class TellLabel : public QWidget
{
    Q_OBJECT

public:
    explicit TellLabel(QWidget* parent = nullptr);

    QString Caption() const { return caption_; }
    void SetCaption(const QString& caption);
    TEllipseType EllipseType() const { return ellipseType_; }
    void SetEllipseType(TEllipseType type);

    // The text as painted at the current width and font.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString caption_;
    TEllipseType ellipseType_ = etNone;
};

} // namespace pgm::update
