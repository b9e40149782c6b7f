/*
 * Holds the preview's entries as a folder table, one byte store of names and small rows, and shows
 * a subset through shown_, a list of row numbers in view order. Batches arrive through Append,
 * which drops entries kept by exceptions, adds the rest to the totals and either shows matching
 * ones at once or, while sorted, parks them in pending_ until MergePending, sort or a search takes
 * them in. SetSearch, sort, DropPattern and DropFolder rebuild or reorder shown_, and per-folder
 * search results are cached in folderMatch_ until the next search or Clear. Static helpers turn
 * paths, counts, sizes and ages into one-line German text.
 */
#include "shell/PreviewModel.h"

#include "engine/CheckListModel.h"
#include "platform/FileOps.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pgm::shell {
namespace {

// Built once on first use and shared by every formatter below, so numbers group as "12.345" and
// decimals take a comma.
const QLocale& German()
{
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

// The singular is taken only for exactly 1: Counted(1, "Tag", "Tage") gives "1 Tag", a count of 0
// gives "0 Tage".
QString Counted(std::int64_t count, const char* one, const char* many)
{
    return German().toString(static_cast<qlonglong>(count)) + u' ' +
           QString::fromUtf8(count == 1 ? one : many);
}

// Lowers only A to Z; bytes of 0x80 and above pass unchanged, so the byte search never alters a
// UTF-8 sequence in a path.
char AsciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

TPreviewModel::TPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}

// The search text and the sort column survive; only data, caches and totals go, and the view sees
// one reset.
void TPreviewModel::Clear(std::int64_t nowNs)
{
    beginResetModel();
    // Swapped out, not cleared: a closed preview gives its memory back.
    std::vector<QByteArray>().swap(folders_);
    std::vector<PreviewRow>().swap(rows_);
    std::vector<std::uint32_t>().swap(shown_);
    std::vector<std::uint32_t>().swap(pending_);
    folderMatch_.clear();
    names_ = QByteArray();
    droppedPatterns_.clear();
    droppedFolders_.clear();
    nowNs_ = nowNs;
    totalCount_ = 0;
    totalBytes_ = 0;
    endResetModel();
}

QByteArray TPreviewModel::Name(const PreviewRow& row) const
{
    // The name is a slice of the shared store; a row holds only its offset and length.
    return names_.mid(static_cast<qsizetype>(row.nameOffset), row.nameLength);
}

// Folder exceptions end in '/', so a prefix test catches the folder and all below it: "/a/b/"
// drops "/a/b/c/x" but not "/a/bc/x". Name patterns are tried on the name alone, not the path.
bool TPreviewModel::Dropped(const PreviewRow& row) const
{
    for (const QByteArray& folder : droppedFolders_)
        if (folders_[row.folder].startsWith(folder))
            return true;
    if (droppedPatterns_.empty())
        return false;
    const QByteArray name = Name(row);
    for (const platform::WildcardMask& pattern : droppedPatterns_)
        if (pattern.Matches(name))
            return true;
    return false;
}

const TPreviewModel::FolderMatch& TPreviewModel::FolderMatchOf(std::uint32_t folder) const
{
    // Per folder once: whether its path holds the search, and its end that
    // a match may start in and finish in a name.
    while (folderMatch_.size() <= folder) {
        // Filled in folder order, so the cache index is always the folder index; folders added by
        // later batches are taken in on their first use.
        const QByteArray& prefix = folders_[folderMatch_.size()];
        FolderMatch match;
        if (!searchAscii_.isEmpty()) {
            match.hit = std::search(prefix.cbegin(), prefix.cend(), searchAscii_.cbegin(),
                                    searchAscii_.cend(), [](char a, char b) {
                                        return AsciiLower(a) == b;
                                    }) != prefix.cend();
            // A match may straddle the folder and the name: searching "ab" with folder "/x/a" and
            // name "bc" finds no hit in the path, keeps the tail "a", and "a" plus "bc" holds
            // "ab". A one-character search keeps an empty tail.
            match.tailBytes = prefix.right(searchAscii_.size() - 1);
        } else {
            // The search is not ASCII: the path is decoded and compared case-insensitive, and the
            // tail counts UTF-16 units of the decoded text.
            const QString text = platform::PathText(prefix);
            match.hit = text.contains(search_, Qt::CaseInsensitive);
            match.tailText = text.right(search_.size() - 1);
        }
        folderMatch_.push_back(std::move(match));
    }
    return folderMatch_[folder];
}

// Cheapest tests first: an empty search or a hit in the folder's path shows the row without
// looking at its name.
bool TPreviewModel::Matches(const PreviewRow& row, QByteArray& scratch) const
{
    if (search_.isEmpty())
        return true;
    const FolderMatch& folder = FolderMatchOf(row.folder);
    if (folder.hit)
        return true;
    const QByteArrayView name(names_.constData() + row.nameOffset, row.nameLength);
    if (!searchAscii_.isEmpty()) {
        // Plain ASCII is searched in the bytes: no decoding per row.
        scratch.resize(0); // keeps its room for the next row
        scratch += folder.tailBytes;
        scratch += name;
        // The search side was lowered in SetSearch, so only the path byte goes through AsciiLower.
        return std::search(scratch.cbegin(), scratch.cend(), searchAscii_.cbegin(),
                           searchAscii_.cend(),
                           [](char a, char b) { return AsciiLower(a) == b; }) != scratch.cend();
    }
    // The name is decoded anew for each row here, the slow path of a search with non-ASCII
    // characters.
    return (folder.tailText + platform::PathText(name.toByteArray()))
        .contains(search_, Qt::CaseInsensitive);
}

// Batch names are appended to the store, so each row's offset is shifted by the store's old size;
// the row's folder index is used as it comes, so it must count from the first folder of the whole
// table.
void TPreviewModel::Append(const PreviewBatch& batch)
{
    folders_.insert(folders_.end(), batch.folders.begin(), batch.folders.end());
    const auto base = static_cast<std::uint64_t>(names_.size());
    names_ += batch.names;
    std::vector<std::uint32_t> added;
    QByteArray scratch;
    for (PreviewRow row : batch.rows) {
        row.nameOffset += base;
        // A dropped entry leaves no trace, not even in the totals, so an exception added earlier
        // still holds for later batches.
        if (Dropped(row))
            continue;
        rows_.push_back(row);
        ++totalCount_;
        totalBytes_ += row.size;
        if (Matches(row, scratch))
            added.push_back(static_cast<std::uint32_t>(rows_.size() - 1));
    }
    if (added.empty())
        return;
    if (sortColumn_ >= 0) {
        // Sorted: merged into their places now and then (MergePending),
        // not at every batch: each merge moves the whole list.
        pending_.insert(pending_.end(), added.begin(), added.end());
        return;
    }
    // Unsorted: the new matches go at the end in walk order, announced as one insertion of
    // added.size() rows.
    const auto first = static_cast<int>(shown_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    shown_.insert(shown_.end(), added.begin(), added.end());
    endInsertRows();
}

void TPreviewModel::ShowPending()
{
    if (pending_.empty())
        return;
    // Appended unsorted; MergePending and sort follow this with a reorder that moves the rows into
    // place.
    const auto first = static_cast<int>(shown_.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(pending_.size()) - 1);
    shown_.insert(shown_.end(), pending_.begin(), pending_.end());
    std::vector<std::uint32_t>().swap(pending_);
    endInsertRows();
}

// Example by sort key: shown [1,4,7], pending [5,2]; after ShowPending [1,4,7,5,2], the tail sorts
// to [2,5] and the merge gives [1,2,4,5,7]. The head must already be in Less order, which every
// sort and merge leaves it in.
void TPreviewModel::MergePending()
{
    if (pending_.empty())
        return;
    const std::size_t first = shown_.size();
    ShowPending();
    Reorder([this, first] {
        const auto less = [this](std::uint32_t a, std::uint32_t b) {
            return Less(a, b);
        };
        const auto middle = shown_.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(middle, shown_.end(), less);
        std::inplace_merge(shown_.begin(), middle, shown_.end(), less);
    });
}

// Persistent indexes such as the current row are row positions, so each is turned into its rows_
// index before the change and back into its new position after; without this a selection would
// point at whatever entry moved into its row.
void TPreviewModel::Reorder(const std::function<void()>& change)
{
    Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> ids;
    for (const QModelIndex& index : before)
        ids.push_back(shown_[static_cast<std::size_t>(index.row())]);
    change();
    if (!before.isEmpty()) {
        // A position table over all rows, -1 for those not shown; the ids came from shown_, and a
        // reorder keeps the same set, so each lookup finds a place.
        std::vector<int> position(rows_.size(), -1);
        for (std::size_t i = 0; i < shown_.size(); ++i)
            position[shown_[i]] = static_cast<int>(i);
        QModelIndexList after;
        for (qsizetype i = 0; i < before.size(); ++i)
            after.append(index(position[ids[static_cast<std::size_t>(i)]], before[i].column()));
        changePersistentIndexList(before, after);
    }
    Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TPreviewModel::SetSearch(const QString& text)
{
    // Same text: no reset, so the view and its selection stay.
    if (text == search_)
        return;
    search_ = text;
    searchAscii_.clear();
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        searchAscii_ = text.toLatin1().toLower();
    // Cached folder results belong to the old search.
    folderMatch_.clear();
    Rebuild();
}

void TPreviewModel::Rebuild()
{
    beginResetModel();
    FillShown();
    endResetModel();
}

// Starts from all rows, so waiting rows are taken in as well and the pending list empties.
void TPreviewModel::FillShown()
{
    shown_.clear();
    pending_.clear();
    QByteArray scratch;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (Matches(rows_[i], scratch))
            shown_.push_back(static_cast<std::uint32_t>(i));
    SortShown();
}

// Used only by MergePending; it must give the same order as SortShown, which sorts on copied keys,
// or the merge would join two differently ordered runs.
bool TPreviewModel::Less(std::uint32_t a, std::uint32_t b) const
{
    const PreviewRow& ra = rows_[a];
    const PreviewRow& rb = rows_[b];
    int c = 0;
    switch (sortColumn_) {
    case PathColumn:
        // By folder, then by name: a folder's own entries stay together, and
        // most comparisons of a sort are two names of one folder.
        if (ra.folder != rb.folder) {
            c = folders_[ra.folder].compare(folders_[rb.folder]);
            if (c == 0)
                c = ra.folder < rb.folder ? -1 : 1; // a folder watched twice
        }
        if (c == 0)
            c = QByteArrayView(names_.constData() + ra.nameOffset, ra.nameLength)
                    .compare(QByteArrayView(names_.constData() + rb.nameOffset, rb.nameLength));
        break;
    case SizeColumn:
        c = ra.size < rb.size ? -1 : ra.size > rb.size ? 1 : 0;
        break;
    case AgeColumn: // the youngest first: the newest change
        c = ra.changedNs > rb.changedNs ? -1 : ra.changedNs < rb.changedNs ? 1 : 0;
        break;
    default:
        break;
    }
    if (c == 0)
        return a < b; // ties keep the walk's order, either way round
    return sortOrder_ == Qt::AscendingOrder ? c < 0 : c > 0;
}

void TPreviewModel::SortShown()
{
    // Sorted on keys copied beside the row numbers: a million comparisons
    // that each looked up two rows would miss the cache at every step.
    const bool up = sortOrder_ == Qt::AscendingOrder;
    if (sortColumn_ == SizeColumn || sortColumn_ == AgeColumn) {
        const bool bySize = sortColumn_ == SizeColumn;
        // The youngest first: the newest change.
        const bool ascending = bySize ? up : !up;
        std::vector<std::pair<std::int64_t, std::uint32_t>> keys;
        keys.reserve(shown_.size());
        for (const std::uint32_t i : shown_)
            keys.emplace_back(bySize ? rows_[i].size : rows_[i].changedNs, i);
        std::sort(keys.begin(), keys.end(), [ascending](const auto& a, const auto& b) {
            if (a.first != b.first)
                return ascending ? a.first < b.first : a.first > b.first;
            return a.second < b.second;
        });
        for (std::size_t i = 0; i < keys.size(); ++i)
            shown_[i] = keys[i].second;
        return;
    }
    if (sortColumn_ == PathColumn) {
        // Folders ranked once by their paths (a folder watched twice by
        // its place in the table), then entries by rank and name.
        std::vector<std::uint32_t> order(folders_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
            const int c = folders_[a].compare(folders_[b]);
            return c != 0 ? c < 0 : a < b;
        });
        // rank[f] is folder f's place in path order, so entries compare on one integer before
        // their names.
        std::vector<std::uint32_t> rank(folders_.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            rank[order[i]] = static_cast<std::uint32_t>(i);
        struct Key
        {
            std::uint32_t rank;
            std::uint32_t row;
            // A view into names_, valid because nothing is appended to the store during the sort.
            QByteArrayView name;
        };
        std::vector<Key> keys;
        keys.reserve(shown_.size());
        for (const std::uint32_t i : shown_) {
            const PreviewRow& row = rows_[i];
            keys.push_back({rank[row.folder], i,
                            QByteArrayView(names_.constData() + row.nameOffset, row.nameLength)});
        }
        std::sort(keys.begin(), keys.end(), [up](const Key& a, const Key& b) {
            int c = a.rank < b.rank ? -1 : a.rank > b.rank ? 1 : a.name.compare(b.name);
            if (c == 0)
                return a.row < b.row;
            return up ? c < 0 : c > 0;
        });
        for (std::size_t i = 0; i < keys.size(); ++i)
            shown_[i] = keys[i].row;
        return;
    }
    // Row numbers grow in the order entries arrived, so a plain sort restores the walk.
    std::sort(shown_.begin(), shown_.end()); // the walk's order
}

void TPreviewModel::sort(int column, Qt::SortOrder order)
{
    // Anything outside the three columns, sort(-1) among them, means the walk's order.
    sortColumn_ = column >= 0 && column < ColumnCount ? column : -1;
    sortOrder_ = order;
    // Waiting rows are shown first so that the new sort places them too.
    ShowPending();
    Reorder([this] { SortShown(); });
}

void TPreviewModel::DropPattern(const QString& pattern)
{
    // As the conditions read an exception: "*.*" means names with a dot.
    droppedPatterns_.emplace_back(pattern == QStringLiteral("*.*") ? QStringLiteral("**.*")
                                                                   : pattern);
    Prune();
}

void TPreviewModel::DropFolder(const QByteArray& folder)
{
    // The closing '/' makes the prefix test in Dropped stop at a folder boundary.
    droppedFolders_.push_back(folder.endsWith('/') ? folder : folder + '/');
    Prune();
}

// Erasing shifts the row numbers that shown_ and pending_ hold, so both are rebuilt by FillShown
// inside the same reset, before the view reads again. Folder paths and name bytes of erased rows
// stay in their stores.
void TPreviewModel::Prune()
{
    beginResetModel();
    std::erase_if(rows_, [this](const PreviewRow& row) { return Dropped(row); });
    // Totals anew: the rows left are what a run would still remove.
    totalCount_ = static_cast<std::int64_t>(rows_.size());
    totalBytes_ = 0;
    for (const PreviewRow& row : rows_)
        totalBytes_ += row.size;
    FillShown();
    endResetModel();
}

QByteArray TPreviewModel::PathOf(int row) const
{
    // The argument is a view row, taken through shown_ to rows_; folder paths end in '/', so the
    // path is the prefix followed by the name.
    const PreviewRow& r = rows_[shown_[static_cast<std::size_t>(row)]];
    return folders_[r.folder] + Name(r);
}

QByteArray TPreviewModel::NameOf(int row) const
{
    return Name(rows_[shown_[static_cast<std::size_t>(row)]]);
}

QByteArray TPreviewModel::FolderOf(int row) const
{
    const QByteArray& prefix = folders_[rows_[shown_[static_cast<std::size_t>(row)]].folder];
    // "/home/u/" gives "/home/u"; the root "/" is kept whole.
    return prefix.size() > 1 ? prefix.chopped(1) : prefix;
}

std::int64_t TPreviewModel::SizeOf(int row) const
{
    return rows_[shown_[static_cast<std::size_t>(row)]].size;
}

int TPreviewModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

int TPreviewModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant TPreviewModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const PreviewRow& row = rows_[shown_[static_cast<std::size_t>(index.row())]];
    // Size and age are right-aligned; the path keeps the default alignment.
    if (role == Qt::TextAlignmentRole && index.column() != PathColumn)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case PathColumn: {
        const QString text = DisplayPath(PathOf(index.row()));
        // A tool tip takes markup in any text that looks like it.
        return role == Qt::ToolTipRole ? engine::CheckListModel::PlainToolTip(text) : text;
    }
    case SizeColumn:
        return role == Qt::DisplayRole ? QVariant(SizeText(row.size)) : QVariant();
    case AgeColumn:
        // Nanoseconds to whole seconds, truncated; an entry changed after nowNs_ gets a negative
        // age, which AgeText reads as the future.
        return role == Qt::DisplayRole ? QVariant(AgeText((nowNs_ - row.changedNs) / 1000000000))
                                       : QVariant();
    default:
        return {};
    }
}

QVariant TPreviewModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case PathColumn:
        return QStringLiteral("Pfad");
    case SizeColumn:
        return QStringLiteral("Größe");
    case AgeColumn:
        return QStringLiteral("Alter");
    default:
        return {};
    }
}

QString TPreviewModel::DisplayPath(const QByteArray& path)
{
    return DisplayText(platform::PathText(path));
}

// "a\tb" gives "a\\tb" on screen; a C1 control such as 0x85 gives "\x85", DEL gives "\x7f", so no
// entry can break the row into two lines.
QString TPreviewModel::DisplayText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u < 0x20 || u == 0x7f || (u >= 0x80 && u < 0xa0))
            out += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        else if (u == 0x2028 || u == 0x2029) // line and paragraph separators
            out += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString TPreviewModel::CountText(std::int64_t count)
{
    return Counted(count, "Datei", "Dateien");
}

QString TPreviewModel::SizeText(std::int64_t bytes)
{
    // Below 1024 a plain count: "1 Byte", "512 Bytes".
    if (bytes < 1024)
        return Counted(bytes, "Byte", "Bytes");
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Rounded first, so that 1023.96 KB reads "1,0 MB", not "1.024,0 KB".
    while (std::round(value * 10.0) >= 1024.0 * 10.0 && unit + 1 < std::size(units)) {
        value /= 1024.0;
        ++unit;
    }
    return German().toString(value, 'f', 1) + u' ' + QString::fromLatin1(units[unit]);
}

QString TPreviewModel::AgeText(std::int64_t seconds)
{
    if (seconds < 0)
        return QStringLiteral("in der Zukunft");
    if (seconds < 60)
        return Counted(seconds, "Sekunde", "Sekunden");
    if (seconds < 60 * 60)
        return Counted(seconds / 60, "Minute", "Minuten");
    if (seconds < 24 * 60 * 60)
        return Counted(seconds / (60 * 60), "Stunde", "Stunden");
    // 90000 seconds give "1 Tag"; years are counted as 365 days, leap days ignored.
    if (seconds < 365 * 24 * 60 * 60)
        return Counted(seconds / (24 * 60 * 60), "Tag", "Tage");
    return Counted(seconds / (365 * 24 * 60 * 60), "Jahr", "Jahre");
}

} // namespace pgm::shell
