#pragma once

#include <QAbstractListModel>
#include <QString>

#include <vector>

namespace pgm::engine {

// An ordered list of texts, each with a check mark: the watched folders and
// the file filters. Entries keep their insertion order and their check mark
// travels with them; duplicates and empty texts are kept as loaded. Views
// show it with single selection; the run and the settings store work on it.
class CheckListModel : public QAbstractListModel
{
    Q_OBJECT

public:
    struct Entry
    {
        QString text;
        bool checked = true;
        bool operator==(const Entry&) const = default;
    };

    explicit CheckListModel(QObject* parent = nullptr);

    int Count() const { return static_cast<int>(entries_.size()); }
    // Index errors throw std::out_of_range: they are programming faults.
    const QString& Text(int index) const;
    bool Checked(int index) const;
    void SetChecked(int index, bool checked);
    int Append(const QString& text, bool checked = true); // returns the new index
    void Delete(int index);
    // Replaces the whole list (loading the stored lists at start-up).
    void SetEntries(std::vector<Entry> entries);
    const std::vector<Entry>& Entries() const { return entries_; }
    bool AnyChecked() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Shows a text as the characters it has: tool tips take markup in any
    // text that looks like it, and an entry is a name, never markup.
    static QString PlainToolTip(const QString& text);

Q_SIGNALS:
    // The user toggled the check mark of `row` in a view (mouse or keyboard);
    // changes made from code through SetChecked or SetEntries do not emit it.
    void CheckStateEdited(int row);

private:
    void CheckIndex(int index) const;

    std::vector<Entry> entries_;
};

} // namespace pgm::engine
