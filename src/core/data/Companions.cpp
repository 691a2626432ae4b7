#include "data/Companions.h"

#include "data/DataFileText.h"
#include "data/ProcessRaw.h"

#include <algorithm>
#include <charconv>
#include <vector>

namespace tarvik::data {

using namespace text;

namespace {

// Strict splitting (at commas only, quotes removed) into views; false when a quoted cell holds a doubled
// quote, which only the copying splitter undoes.
bool StrictCellViews(QByteArrayView line, std::vector<QByteArrayView>& cells) {
    cells.clear();
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end) {
        // A quoted cell ends at the next quote; a quote straight after that one is a doubled
        // quote, which a view cannot undo.
        if (*p == '"') {
            const char* s = ++p;
            while (p < end && *p != '"')
                ++p;
            if (p + 1 < end && p[1] == '"')
                return false;
            cells.emplace_back(s, p - s);
            if (p < end)
                ++p;
        } else {
            const char* s = p;
            while (p < end && *p != ',')
                ++p;
            cells.emplace_back(s, p - s);
        }
        // A comma that ends the line adds an empty last cell, so "a," gives two cells.
        if (p < end && *p == ',') {
            ++p;
            if (p == end)
                cells.emplace_back();
        }
    }
    return true;
}

bool ReadInt(QByteArrayView cell, int& v) {
    // Trimmed, with one leading plus allowed; empty text, or anything left after the digits,
    // fails.
    QByteArrayView t = cell.trimmed();
    if (t.startsWith('+'))
        t = t.sliced(1);
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.isEmpty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

} // namespace

WrongBankFilter::WrongBankFilter(const QString& notForGraphingValue, int dateAndTimeColumns)
    : dateAndTimeColumns_(std::max(0, dateAndTimeColumns)) {
    // The blanking value is kept as AppendField writes it, less its first character, so it can
    // replace a whole cell.
    AppendField(nfg_, notForGraphingValue.toLatin1());
    nfg_.remove(0, 1);
}

void WrongBankFilter::Headings(QByteArrayView line6) {
    p1_ = p2_ = -1;
    const QList<QByteArray> headings = SplitCells(line6, true);
    // Only the first two headings containing PARALLEL count; with just one, the filter stays
    // inactive.
    for (int k = 0; k < headings.size(); ++k)
        if (headings[k].contains("PARALLEL")) {
            if (p1_ < 0) {
                p1_ = k;
            } else {
                p2_ = k;
                break;
            }
        }
    if (p2_ < 0)
        p1_ = -1;
}

QByteArrayView WrongBankFilter::Filter(qsizetype index, QByteArrayView line, QByteArray& scratch,
                                       bool& changed) const {
    changed = false;
    if (!Active() || index < 10 || line.indexOf("POWER") >= 0)
        return line;
    int v1, v2;
    thread_local std::vector<QByteArrayView> views;
    // The view split settles most lines without copying. Only a line whose two statuses are equal,
    // or one holding a doubled quote, goes on to the copying split.
    if (StrictCellViews(line, views)) {
        if (qsizetype(views.size()) <= p2_ || !ReadInt(views[size_t(p1_)], v1) ||
            !ReadInt(views[size_t(p2_)], v2) || v1 != v2)
            return line;
    }
    QList<QByteArray> cells = SplitCells(line, true);
    if (cells.size() <= p2_)
        return line;
    if (!ReadInt(cells[p1_], v1) || !ReadInt(cells[p2_], v2) || v1 != v2)
        return line;
    const int dt = dateAndTimeColumns_;
    // Status 0 blanks the cells from after the date and time up to the first status; any other
    // shared status blanks the cells between the two statuses. Worked: with 2 date and time
    // columns and statuses at 5 and 9, status 0 blanks cells 2 to 4 and status 1 blanks cells 6 to
    // 8.
    const int from = v1 != 0 ? p1_ + 1 : dt;
    const int to = v1 != 0 ? p2_ - 1 : p1_ - 1;
    for (int k = from; k <= to; ++k)
        cells[k] = nfg_;
    scratch.resize(0);
    for (int k = 0; k < cells.size(); ++k) {
        // Only the date and time cells are quoted again; the others are written as the split
        // returned them.
        if (k < dt)
            scratch += Quoted(cells[k]);
        else
            scratch += cells[k];
        if (k + 1 < cells.size())
            scratch += ',';
    }
    // A line whose blanked cells already held the blanking value comes out equal and is reported
    // unchanged.
    if (scratch == line)
        return line;
    changed = true;
    // The returned view points into scratch, so it holds only until scratch is next written.
    return scratch;
}

bool DidRemoveDataFromWrongBanks(QByteArray& ADataStream, const QString& ANotForGraphingValue) {
    return DidRemoveDataFromWrongBanksWithNumberOfDateAndTimeColumns(ADataStream, ANotForGraphingValue, 2);
}

bool DidRemoveDataFromWrongBanksWithNumberOfDateAndTimeColumns(QByteArray& ADataStream,
                                                               const QString& ANotForGraphingValue,
                                                               int NumberOfDateAndTimeColumns) {
    if (ADataStream.isEmpty())
        return false;
    WrongBankFilter filter(ANotForGraphingValue, NumberOfDateAndTimeColumns);
    std::vector<QByteArrayView> lines;
    ForEachLine(ADataStream, [&](QByteArrayView l) { lines.push_back(l); });
    if (lines.size() < 7)
        return false;
    filter.Headings(lines[6]);
    if (!filter.Active())
        return false;
    QByteArray out, scratch;
    bool any = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        bool changed = false;
        // Every line is rejoined with CRLF. The stream is replaced only when some line changed, so
        // an untouched stream keeps its own line endings.
        out.append(filter.Filter(qsizetype(i), lines[i], scratch, changed)).append("\r\n", 2);
        any = any || changed;
    }
    if (any)
        ADataStream = out;
    return any;
}

CompanionFile::CompanionFile(std::unique_ptr<DataFileOutput> plain, std::unique_ptr<DataFileOutput> filtered,
                             const QString& notForGraphingValue)
    : plain_(std::move(plain)), filtered_(std::move(filtered)), filter_(notForGraphingValue, 2) {}

void CompanionFile::Line(QByteArrayView line) {
    plain_->Text().append(line).append("\r\n", 2);
    if (filtered_) {
        if (index_ == 6)
            filter_.Headings(line);
        bool changed = false;
        filtered_->Text().append(filter_.Filter(index_, line, scratch_, changed)).append("\r\n", 2);
    }
    ++index_;
}

void CompanionFile::Spill() {
    plain_->Spill();
    if (filtered_)
        filtered_->Spill();
}

DataFileOutput& CompanionFile::Chosen(bool prnChanged) {
    // Without a filtered output, the plain one is kept whatever happened to the PRN, and Other is
    // null.
    return prnChanged && filtered_ ? *filtered_ : *plain_;
}

DataFileOutput* CompanionFile::Other(bool prnChanged) {
    if (!filtered_)
        return nullptr;
    return prnChanged ? plain_.get() : filtered_.get();
}

} // namespace tarvik::data
