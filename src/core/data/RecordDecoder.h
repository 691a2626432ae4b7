#pragma once
// Decoding the logger's memory image into stamped readings: time marks, day marks, the minimum, maximum
// and average stamps, power interruptions and the fixed-layout records, each turned into one line of
// fields. The image is read through a window that holds only the bytes around the current record, so a
// download of any size is decoded in bounded memory.

#include "data/ProcessRaw.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace tarvik::data::decoding {

// Quantities derived once from the header.
struct Derived {
    link::TDecodedLoggerHeader h; // local copy: exception data without a source becomes daily timed data
    int TotalChannels = 8;
    bool NoExceptionSource = false;
    qint64 RecordingRate = 0; // seconds
    bool FortyEightHourRecordings = false;
    bool MUXLoop = false;
    int NumberOfDateMarkers = 5;
    int RecordSize = 0;
    double StrobeMultiplier = 0;
};
Derived Derive(const link::TDecodedLoggerHeader& header, const TQKSensorFormat& format);
// The sensor of channel k (1..25), or nullptr.
const TQKSensor* ChannelSensor(const TQKSensorFormat& format, int k);

// Where the bytes of the image come from, a piece at a time.
class ImageBytes {
public:
    virtual ~ImageBytes() = default;
    // Appends the next bytes to `out`; false at the end of the image (or when reading failed).
    virtual bool More(QByteArray& out) = 0;
};

// Random access to the image near a moving position: bytes are fetched as they are looked at and dropped
// once the decoder has passed them by more than a record or two.
class ImageCursor {
public:
    explicit ImageCursor(ImageBytes& bytes) : bytes_(bytes) {}
    // The image holds a byte at `at` (fetching up to it).
    bool Has(qsizetype at) {
        while (at >= base_ + buffer_.size())
            if (!Fetch())
                return false;
        return true;
    }
    // The image holds at least `n` bytes.
    bool AtLeast(qsizetype n) { return n <= 0 || Has(n - 1); }
    // A byte made available by Has().
    uint8_t At(qsizetype at) const { return uint8_t(buffer_[at - base_]); }
    // Positions before `at` are not looked at again (except a few bytes just behind it).
    void Release(qsizetype at);
    // Puts `bytes` into the image before position `at`, which Has() made available.
    void Insert(qsizetype at, QByteArrayView bytes) { buffer_.insert(at - base_, bytes); }
    qsizetype Held() const { return buffer_.size(); }

private:
    bool Fetch();
    ImageBytes& bytes_;
    QByteArray buffer_;
    qsizetype base_ = 0; // image position of buffer_[0]
    bool ended_ = false;
};

enum class Target { Prn, Min, Max, Avg };

// Receives the lines as the decoder makes them. The texts are valid during the call only.
class LineSink {
public:
    virtual ~LineSink() = default;
    virtual void PowerInterruption() = 0;
    // The date-time text ("mm/dd/yy","hh:mm:ss" quoted) and the fields of the two banks, each a comma and
    // the field right-justified in 10.
    virtual void Line(Target target, QByteArrayView dateTime, QByteArrayView bank1, QByteArrayView bank2) = 0;
};

// The records counted before the first day mark of a multiplexed image, and the last byte of its first
// record: an odd count means the first record lost its partner and a filler takes its place.
struct Alignment {
    int count = 0;
    bool haveFirst = false;
    uint8_t firstLast = 0;
};
Alignment CountAlignment(const Derived& d, ImageCursor& image);

struct DecodeOutcome {
    bool ok = true;
    QDateTime EndDate;
    bool setsLastRecording = false; // line 5 of the PRN names the last record
    qint64 lastRecord = 0;          // seconds, when it does
};

// Decodes the image. Without `out` only the times are followed (what the year search and line 5 need),
// which skips every field and is several times faster.
DecodeOutcome Decode(const Derived& d, ImageCursor& image, const Alignment& alignment, const QDate& reference,
                     const TQKSensorFormat& format, const TUnits* units, const TRawProcessingOptions& options,
                     LineSink* out, QString& error);

// PRN line 5 naming the last record.
QByteArray LastRecordingLine(qint64 t);

} // namespace tarvik::data::decoding
