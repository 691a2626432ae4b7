#pragma once
// The text conventions shared by every data file: fields right-justified in 10 after a comma, quoted cells,
// fixed notation with '.', and the two ways data-file lines are split into cells. Internal to raw processing
// and its companions; the public helpers are declared in ProcessRaw.h.

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tarvik::data::text {

template <class Out> void AppendUInt(Out& out, uint64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

template <class Out> void AppendInt(Out& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

inline void Append2(QByteArray& out, int v) {
    const char two[2] = {char('0' + (v / 10) % 10), char('0' + v % 10)};
    out.append(two, 2);
}

// A growing text for the loops that append millions of short pieces: a plain copy each time, without the
// general insertion path of QByteArray.
class TextBuf {
public:
    TextBuf& append(const char* s, qsizetype n) {
        // An empty view may carry no pointer at all, which memcpy must not be given.
        if (n > 0)
            std::memcpy(Extend(n), s, size_t(n));
        return *this;
    }
    TextBuf& append(char c) {
        *Extend(1) = c;
        return *this;
    }
    TextBuf& append(QByteArrayView v) { return append(v.data(), v.size()); }
    // Room for n more characters at the end, to be written by the caller.
    char* Extend(qsizetype n) {
        if (size_ + n > qsizetype(buffer_.size()))
            buffer_.resize(std::max(buffer_.size() * 2, size_t(size_ + n + 256)));
        char* at = buffer_.data() + size_;
        size_ += n;
        return at;
    }
    TextBuf& operator+=(QByteArrayView v) {
        append(v);
        return *this;
    }
    bool isEmpty() const { return size_ == 0; }
    qsizetype size() const { return size_; }
    void truncate(qsizetype n) { size_ = std::min(size_, n); }
    void clear() { size_ = 0; }
    void swap(TextBuf& other) noexcept {
        buffer_.swap(other.buffer_);
        std::swap(size_, other.size_);
    }
    QByteArrayView view() const { return QByteArrayView(buffer_.data(), size_); }
    operator QByteArrayView() const { return view(); }

private:
    std::vector<char> buffer_;
    qsizetype size_ = 0;
};

// A comma and the text right-justified in 10.
template <class Out> void AppendField(Out& out, QByteArrayView text) {
    char buf[16] = {',', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    if (text.size() <= 10) {
        if (!text.isEmpty())
            std::memcpy(buf + 11 - text.size(), text.data(), size_t(text.size()));
        out.append(buf, 11);
        return;
    }
    out.append(',');
    out.append(text);
}

inline void AppendField(TextBuf& out, QByteArrayView text) {
    const qsizetype n = text.size();
    if (n > 10) {
        out.append(',');
        out.append(text);
        return;
    }
    static constexpr char kBlank[12] = {',', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    char* p = out.Extend(11);
    std::memcpy(p, kBlank, 11);
    for (qsizetype k = 0; k < n; ++k)
        p[11 - n + k] = text[k];
}

// The fixed notation into a buffer of at least 64 characters; returns the length.
int FormatFixedChars(char* buffer, double value, int decimals, int precision);
// The same by the slow path alone (18 significant digits, then decimal rounding), against which the fast
// path is checked.
int FormatFixedCharsGeneral(char* buffer, double value, int decimals, int precision);

// The fixed notation of the usual numbers (finite, few digits, not at a rounding tie), written leftwards so
// that it ends just before `end`, with room for 32 characters; returns its length, or 0 when the number
// needs the general way.
int QuickFixed(char* end, double value, int decimals, int precision);

template <class Out> void AppendFixedField(Out& out, double v, int decimals, int precision) {
    // Straight into the blank-padded field when it fits.
    char field[48] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const int quick = QuickFixed(field + sizeof field, v, decimals, precision);
    if (quick > 0 && quick <= 10) {
        char* start = field + sizeof field - 11;
        *start = ',';
        out.append(start, 11);
        return;
    }
    char buf[80];
    const int len = quick > 0 ? quick : FormatFixedChars(buf, v, decimals, precision);
    AppendField(out,
                quick > 0 ? QByteArrayView(field + sizeof field - quick, quick) : QByteArrayView(buf, len));
}

QByteArray Quoted(QByteArrayView text);
QByteArray PadRight(QByteArray s, qsizetype n);
QByteArray Hex2(int v);
// A comma-text item: quoted when it holds a blank, a comma or a quote.
QByteArray CommaTextItem(const QByteArray& item);

inline bool Contains(QByteArrayView hay, QByteArrayView needle) {
    return !needle.isEmpty() && hay.indexOf(needle) >= 0;
}

// Comma-text splitting: cells separated by commas or blanks outside quotes; quotes removed ("" inside a
// quoted cell is one quote). `strict` separates at commas only and keeps blanks.
QList<QByteArray> SplitCells(QByteArrayView line, bool strict);
// Comma-text splitting into views of the line; cells whose quotes hold doubled quotes are unescaped into
// `storage` (moved QByteArrays keep their buffers, so the views stay valid).
void SplitCellViews(QByteArrayView line, std::vector<QByteArrayView>& cells,
                    std::vector<QByteArray>& storage);

// Calls `line` with each line of a file image, line ends dropped.
template <class F> void ForEachLine(QByteArrayView bytes, F&& line) {
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        const qsizetype lf = bytes.indexOf('\n', start);
        const qsizetype end = lf < 0 ? n : lf;
        qsizetype stop = end;
        if (stop > start && bytes[stop - 1] == '\r')
            --stop;
        line(bytes.sliced(start, stop - start));
        if (lf < 0)
            break;
        start = lf + 1;
    }
}

} // namespace tarvik::data::text
