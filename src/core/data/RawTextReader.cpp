/*
 * Turns the raw download text into bytes a piece at a time. A TRawTextSource hands out pieces,
 * either slices of a byte array split at optional cut positions or reads of a file in 64 KiB
 * blocks. RawTextReader joins the pieces into lines, keeping a line that spans pieces in pending_,
 * and converts each memory line from pairs of hexadecimal digits into bytes. More adds whole lines
 * until about 16 KiB came in or the text ends. Errors stick: once error_ is set, More returns
 * false.
 */
#include "data/RawTextReader.h"

#include <QFile>

#include <algorithm>
#include <array>
#include <cstring>

namespace tarvik::data {

namespace {

// Bytes asked of the file per read.
constexpr qsizetype kFilePiece = 64 * 1024;
// Memory bytes handed on at a time: enough to keep calls rare, small enough to stay in cache.
constexpr qsizetype kBytesPerMore = 16 * 1024;

// Maps each character to its digit value and everything else to -1, so one lookup both checks and
// converts a digit in either case.
constexpr std::array<int8_t, 256> MakeNibbles() {
    std::array<int8_t, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[size_t(i)] = -1;
    for (int c = '0'; c <= '9'; ++c)
        t[size_t(c)] = int8_t(c - '0');
    for (int c = 'A'; c <= 'F'; ++c)
        t[size_t(c)] = int8_t(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c)
        t[size_t(c)] = int8_t(c - 'a' + 10);
    return t;
}
constexpr std::array<int8_t, 256> kNibble = MakeNibbles();

// Pairs of digits into bytes at `out`; false at the first character that is no hexadecimal digit.
bool HexToBytes(QByteArrayView hex, char* out) {
    // Reads p[0] and p[1] per step, so the view must hold an even count; both callers check that
    // first.
    const uchar* p = reinterpret_cast<const uchar*>(hex.data());
    const uchar* const end = p + hex.size();
    for (; p < end; p += 2) {
        const int hi = kNibble[p[0]];
        const int lo = kNibble[p[1]];
        // OR of the two values is negative if either is -1, so one test rejects both; e.g. "3F"
        // gives hi 3, lo 15 and the byte 0x3F.
        if ((hi | lo) < 0)
            return false;
        *out++ = char(hi << 4 | lo);
    }
    return true;
}

} // namespace

// Appends the decoded bytes; on an odd length or a bad character it returns false and leaves
// DataStream at its old size.
bool DecodeHexStr(QByteArrayView DataStr, QByteArray& DataStream) {
    if (DataStr.size() % 2 != 0)
        return false;
    const qsizetype old = DataStream.size();
    // Grows first and decodes in place; the resize back discards a partly decoded tail.
    DataStream.resize(old + DataStr.size() / 2);
    if (!HexToBytes(DataStr, DataStream.data() + old)) {
        DataStream.resize(old);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Sources

TRawTextInMemory::TRawTextInMemory(QByteArrayView text, QList<qsizetype> cuts)
    : text_(text), cuts_(std::move(cuts)) {
    // Sorted so that Next can walk the cuts in order through next_.
    std::sort(cuts_.begin(), cuts_.end());
}

// Returns the text from at_ to the next cut beyond at_, or to the end; e.g. 10 bytes with cuts {4}
// give 0–4 then 4–10. Cuts at or before at_ are passed over, so a cut at 0 or a repeated cut
// yields no empty piece. An empty view is the end.
QByteArrayView TRawTextInMemory::Next() {
    if (at_ >= text_.size())
        return {};
    qsizetype end = text_.size();
    while (next_ < cuts_.size() && cuts_[next_] <= at_)
        ++next_;
    if (next_ < cuts_.size())
        end = std::min(end, cuts_[next_]);
    const QByteArrayView piece = text_.sliced(at_, end - at_);
    at_ = end;
    return piece;
}

bool TRawTextInMemory::Rewind() {
    at_ = 0;
    next_ = 0;
    return true;
}

TRawTextFile::TRawTextFile(const QString& fileName) : file_(fileName) {}

TRawTextFile::~TRawTextFile() = default;

bool TRawTextFile::Open(QString* error) {
    if (file_.open(QIODevice::ReadOnly))
        return true;
    if (error)
        *error = file_.fileName() + QStringLiteral(": could not be opened (") + file_.errorString() + ")";
    return false;
}

// End of file reads 0 bytes and yields an empty view, which the reader takes as the end. buffer_
// is reused, so each view holds only until the next call.
QByteArrayView TRawTextFile::Next() {
    buffer_.resize(kFilePiece);
    const qint64 n = file_.read(buffer_.data(), kFilePiece);
    if (n < 0) {
        error_ = file_.fileName() + QStringLiteral(": could not be read (") + file_.errorString() + ")";
        return {};
    }
    return QByteArrayView(buffer_.constData(), n);
}

bool TRawTextFile::Rewind() {
    if (file_.seek(0))
        return true;
    error_ = file_.fileName() + QStringLiteral(": could not be read again (") + file_.errorString() + ")";
    return false;
}

QString TRawTextFile::Error() const {
    return error_;
}

// ---------------------------------------------------------------------------------------------------------
// The reader

bool RawTextReader::NextLine(QByteArrayView& line, bool& withoutEnd) {
    // Returns the next line without its '\n'; a '\r' stays and is removed by the callers'
    // trimming. A line inside one piece is a view into it, while one spanning pieces is built in
    // pending_, which is emptied on the next call once handed out. A last line with no '\n' comes
    // back with withoutEnd set, and the view lasts only until the next call.
    if (pendingUsed_) {
        pending_.resize(0);
        pendingUsed_ = false;
    }
    for (;;) {
        if (chunkPos_ < chunk_.size()) {
            const qsizetype lf = chunk_.indexOf('\n', chunkPos_);
            if (lf >= 0) {
                const QByteArrayView part = chunk_.sliced(chunkPos_, lf - chunkPos_);
                chunkPos_ = lf + 1;
                withoutEnd = false;
                if (pending_.isEmpty()) {
                    line = part;
                } else {
                    pending_.append(part);
                    line = pending_;
                    pendingUsed_ = true;
                }
                ++lineNo_;
                return true;
            }
            pending_.append(chunk_.sliced(chunkPos_));
            chunkPos_ = chunk_.size();
        }
        // Once the source gave an empty piece it is never asked again.
        if (ended_)
            return false;
        chunk_ = source_.Next();
        chunkPos_ = 0;
        // An empty piece means the end or a read error; the source's message, if any, becomes the
        // reader's own.
        if (chunk_.isEmpty()) {
            ended_ = true;
            if (error_.isEmpty())
                error_ = source_.Error();
            if (pending_.isEmpty())
                return false;
            line = pending_;
            pendingUsed_ = true;
            withoutEnd = true;
            ++lineNo_;
            return true;
        }
    }
}

bool RawTextReader::ReadHeader(link::TLoggerHeader& header, QString& error) {
    QByteArrayView line;
    bool withoutEnd = false;
    if (!NextLine(line, withoutEnd))
        line = {};
    if (!error_.isEmpty()) {
        error += error_;
        return false;
    }
    line = line.trimmed();
    if (line.size() < 160 || (line.size() > 160 && line.size() < 320)) {
        error += QStringLiteral("The raw file does not start with a logger header: its first line holds %1 "
                                "characters where 320 (or 160) hexadecimal digits are expected")
                     .arg(line.size());
        return false;
    }
    QByteArray bytes;
    if (!DecodeHexStr(line.first(line.size() >= 320 ? 320 : 160), bytes)) {
        error += QStringLiteral("Illegal character in hex string (line 1 of the raw file)");
        return false;
    }
    header.fill(0);
    std::memcpy(header.data(), bytes.constData(), size_t(bytes.size()));
    return true;
}

// Blank lines add nothing. An odd-length line is dropped whole without stopping: if it is the last
// line with no '\n' it marks the text as cut, otherwise it is reported when there is a sink. Only
// a character that is no hexadecimal digit sets error_ and stops reading.
bool RawTextReader::DecodeLine(QByteArrayView line, bool withoutEnd, QByteArray& out) {
    line = line.trimmed();
    if (line.isEmpty())
        return true;
    if (line.size() % 2 != 0) {
        if (withoutEnd)
            cutLine_ = lineNo_; // the text stops between the two digits of a byte: it was cut short
        else if (sink_)
            Report(*sink_, MessageKind::Error,
                   QStringLiteral("There is a error in the raw file.  One of the 2 character Hex values is "
                                  "unpaired"));
        return true;
    }
    const qsizetype old = out.size();
    out.resize(old + line.size() / 2);
    if (!HexToBytes(line, out.data() + old)) {
        out.resize(old);
        error_ = QStringLiteral("Illegal character in hex string (line %1 of the raw file)").arg(lineNo_);
        return false;
    }
    return true;
}

// Returns false at the end of the text or on an error. On an error the bytes this call added are
// taken back, so the caller never sees part of a failed read.
bool RawTextReader::More(QByteArray& out) {
    if (!error_.isEmpty())
        return false;
    const qsizetype start = out.size();
    QByteArrayView line;
    bool withoutEnd = false;
    while (out.size() - start < kBytesPerMore && NextLine(line, withoutEnd))
        if (!DecodeLine(line, withoutEnd, out))
            return false;
    if (!error_.isEmpty()) {
        out.resize(start);
        return false;
    }
    return out.size() > start;
}

// Reads every remaining line through More, so unpaired digits get reported and CutLine gets set;
// the bytes are thrown away each round.
void RawTextReader::Drain() {
    QByteArray scratch;
    while (More(scratch))
        scratch.resize(0);
}

} // namespace tarvik::data
