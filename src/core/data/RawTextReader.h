#pragma once
// Reading the raw download text a piece at a time: line 0 is the logger header, every further line a run of
// memory bytes in hexadecimal. Lines may be cut anywhere between pieces.

#include "data/MessageSink.h"
#include "data/ProcessRaw.h"
#include "data/RecordDecoder.h"

#include <QByteArray>
#include <QString>

namespace tarvik::data {

class RawTextReader : public decoding::ImageBytes {
public:
    // Messages about memory lines go to `sink` when it is given; a reader of a text already checked
    // passes none.
    RawTextReader(TRawTextSource& source, const MessageSink* sink) : source_(source), sink_(sink) {}

    // Line 0 into the header; false with the reason appended to `error`.
    bool ReadHeader(link::TLoggerHeader& header, QString& error);
    // Line 0 passed over, by a reader of a text whose header was read before.
    void SkipHeader() {
        QByteArrayView line;
        bool withoutEnd = false;
        NextLine(line, withoutEnd);
    }
    // The bytes of the next memory lines.
    bool More(QByteArray& out) override;
    // Reads on to the end, checking and reporting as More() does, keeping nothing.
    void Drain();

    // Why reading stopped early (a character that is no hexadecimal digit, a read error); empty if not.
    const QString& Error() const { return error_; }
    // The number of the last line when the text stops inside it, between the two digits of a byte; 0 when
    // it does not.
    int CutLine() const { return cutLine_; }

private:
    bool NextLine(QByteArrayView& line, bool& withoutEnd);
    bool DecodeLine(QByteArrayView line, bool withoutEnd, QByteArray& out);

    TRawTextSource& source_;
    const MessageSink* sink_;
    QByteArrayView chunk_;
    qsizetype chunkPos_ = 0;
    QByteArray pending_; // a line begun in an earlier piece
    bool pendingUsed_ = false;
    bool ended_ = false;
    int lineNo_ = 0; // lines read so far
    int cutLine_ = 0;
    QString error_;
};

} // namespace tarvik::data
