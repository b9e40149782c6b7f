#pragma once

#include "platform/Wildcard.h"
#include "shell/PreviewCollector.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace pgm::shell {

// The preview's list: what a run would remove, with size and age. Kept
// small for a million entries (a folder table, the names in one byte store,
// integers per row); the GUI thread only appends batches, and sorts or
// searches when asked, over a list of row numbers.
class TPreviewModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    enum Column
    {
        PathColumn,
        SizeColumn,
        AgeColumn,
        ColumnCount
    };

    explicit TPreviewModel(QObject* parent = nullptr);

    // Empties the list; ages are told against `nowNs` from now on.
    void Clear(std::int64_t nowNs);
    void Append(const PreviewBatch& batch);
    // While sorted, appended entries wait until this merges them into
    // their places; sorting or searching takes them in too.
    void MergePending();
    bool HasPending() const { return !pending_.empty(); }

    // Shows only entries whose path holds `text`, in any case; empty: all.
    void SetSearch(const QString& text);
    const QString& Search() const { return search_; }
    // -1 (or any other column): the order of the walk.
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Every entry collected and not dropped, also those the search hides.
    std::int64_t TotalCount() const { return totalCount_; }
    std::int64_t TotalBytes() const { return totalBytes_; }

    // Of a shown row.
    QByteArray PathOf(int row) const;
    QByteArray NameOf(int row) const;
    QByteArray FolderOf(int row) const; // without the closing '/'
    std::int64_t SizeOf(int row) const;

    // Takes out every entry an exception added now keeps, also of batches
    // still to come: a name pattern, or a folder with all below it.
    void DropPattern(const QString& pattern);
    void DropFolder(const QByteArray& folder);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // A path as one line of plain text: bytes that are not UTF-8 show as
    // replacement characters, control characters (a line break in a name)
    // as escapes such as "\n".
    static QString DisplayPath(const QByteArray& path);
    static QString DisplayText(const QString& text);
    // German numbers: "1 Datei", "12.345 Dateien"; "512 Bytes", "1,2 GB";
    // an age as "3 Tage".
    static QString CountText(std::int64_t count);
    static QString SizeText(std::int64_t bytes);
    static QString AgeText(std::int64_t seconds);

private:
    static constexpr std::uint32_t kDropped = UINT32_MAX;

    struct FolderMatch
    {
        bool hit = false;
        QByteArray tailBytes; // the last bytes of its path, one fewer than the search
        QString tailText;     // the same as text, for a search that is not ASCII
    };

    QByteArray Name(const PreviewRow& row) const;
    const FolderMatch& FolderMatchOf(std::uint32_t folder) const;
    // Shows the waiting entries at the end.
    void ShowPending();
    // A change of the order, with the persistent indexes following their entries.
    void Reorder(const std::function<void()>& change);
    bool Matches(const PreviewRow& row, QByteArray& scratch) const;
    bool Dropped(const PreviewRow& row) const;
    bool Less(std::uint32_t a, std::uint32_t b) const;
    // Takes out the rows that the dropped exceptions keep.
    void Prune();
    // Rebuilds the shown rows from the search and the sort (a reset).
    void Rebuild();
    void FillShown();
    void SortShown();

    std::vector<QByteArray> folders_;
    std::vector<PreviewRow> rows_;
    QByteArray names_;
    std::vector<std::uint32_t> shown_;             // rows_ indices in view order
    std::vector<std::uint32_t> pending_;           // appended while sorted, not shown yet
    mutable std::vector<FolderMatch> folderMatch_; // per folder, for the search
    std::int64_t nowNs_ = 0;
    std::int64_t totalCount_ = 0;
    std::int64_t totalBytes_ = 0;
    QString search_;
    QByteArray searchAscii_; // lower case, when the search is plain ASCII
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    std::vector<platform::WildcardMask> droppedPatterns_;
    std::vector<QByteArray> droppedFolders_; // each followed by '/'
};

} // namespace pgm::shell
