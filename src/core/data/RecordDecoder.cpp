/*
 * Decodes the logger's memory image into text lines of readings. Derive turns the decoded header
 * into the figures the decoder needs, and CountAlignment counts the leading records of multiplexed
 * data. Decoder walks the image through an ImageCursor, a sliding window filled from an ImageBytes
 * source. It reads the marks and stamps before each record, turns the record's fields into text
 * and hands each finished line to a LineSink. With no sink it only follows the times and skips the
 * fields; ProcessData runs the same steps on an image already in memory, collecting lines into
 * lists.
 */
#include "data/RecordDecoder.h"

#include "data/DataDates.h"
#include "data/DataFileText.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace tarvik::data::decoding {

using link::TDecodedLoggerHeader;
using namespace dates;
using namespace text;

namespace {

// Bytes kept behind the position: a record cut short steps back to its start, a stamp test one byte.
constexpr qsizetype kKeepBehind = 1024;
// The window is compacted once this much lies behind it.
constexpr qsizetype kCompactAt = 64 * 1024;

} // namespace

// Drops what lies more than kKeepBehind before at, but only once at least kCompactAt would go, so
// the remove is rare; base_ keeps absolute positions valid. E.g. base_ 0 and at 70000 drop 68976
// bytes and set base_ to 68976; at 60000 nothing is dropped.
void ImageCursor::Release(qsizetype at) {
    const qsizetype drop = at - kKeepBehind - base_;
    if (drop < kCompactAt)
        return;
    buffer_.remove(0, drop);
    base_ += drop;
}

// Appends another piece from the source; after the source has nothing more, ended_ keeps it from
// being asked again.
bool ImageCursor::Fetch() {
    if (ended_)
        return false;
    if (!bytes_.More(buffer_)) {
        ended_ = true;
        return false;
    }
    return true;
}

Derived Derive(const TDecodedLoggerHeader& header, const TQKSensorFormat& format) {
    Derived d;
    d.h = header;
    const TDecodedLoggerHeader& h = header;
    // 25 channels for VD loggers, 11 for RB loggers, 8 otherwise.
    d.TotalChannels = h.IsVDLogger ? 25 : h.IsRBLogger ? 11 : 8;
    // Exception mode with no analog, parallel or strobe exception source is decoded as timed, with
    // a 24:00:00 sample rate and a rate of kSecondsPerDay.
    d.NoExceptionSource =
        h.RecordingMode == link::rmException && !h.AnalogExcept && !h.ParallelExcept && !h.StrobeExcept;
    if (d.NoExceptionSource) {
        d.h.RecordingMode = link::rmTimed;
        d.h.SampleRate = link::TKanoTimeReading{24, 0, 0};
        d.RecordingRate = kSecondsPerDay;
    } else {
        // E.g. a sample rate of 0:15:30 gives 930 seconds.
        d.RecordingRate = qint64(h.SampleRate.Hour) * 3600 + h.SampleRate.Min * 60 + h.SampleRate.Sec;
    }
    // Daily parallel recordings with one reading per wake-up still count as multiplexed through
    // MUXLoop.
    d.FortyEightHourRecordings = d.NoExceptionSource && h.ParallelsEnabled && h.ReadingsPerWakeup < 2;
    d.MUXLoop = h.ReadingsPerWakeup >= 2 || d.FortyEightHourRecordings;
    // Six markers only for RB or VD loggers from version 4.2 on; e.g. 4.1 gives 5, 4.2 and 5.0
    // give 6.
    d.NumberOfDateMarkers =
        (h.IsRBLogger || h.IsVDLogger) && (h.MajorVersion > 4 || (h.MajorVersion == 4 && h.MinorVersion > 1))
            ? 6
            : 5;
    // Bytes per record: one or two per active analog channel, one per active accumulator of eight,
    // one each for parallels and strobe.
    int size = 0;
    for (int j = 1; j <= d.TotalChannels; ++j)
        if (h.AnalogActive[size_t(j)])
            size += h.DoublePrecision ? 2 : 1;
    for (int j = 1; j <= 8; ++j)
        if (h.AccumActive[size_t(j)])
            ++size;
    if (h.ParallelsEnabled)
        ++size;
    if (h.StrobeAccumEnabled)
        ++size;
    d.RecordSize = size;
    // Strobe counts are scaled by the strobe sensor's second coefficient, 0 when there is no
    // strobe sensor.
    d.StrobeMultiplier = format.Strobe ? format.Strobe->coef[1] : 0.0;
    return d;
}

// Null for k outside 1..ChannelCount as well as for a channel with no sensor.
const TQKSensor* ChannelSensor(const TQKSensorFormat& format, int k) {
    if (k < 1 || k > TQKSensorFormat::ChannelCount)
        return nullptr;
    return format.Channel[size_t(k)].get();
}

namespace {

// Holds the state of one pass over the image. This covers the absolute position pos_, the current
// time in seconds, the parts of the last stamp read, and the text of both banks of the line being
// built. Run reads the start stamp and then loops over lines, calling ReadPass once per bank.
class Decoder {
public:
    Decoder(const Derived& d, ImageCursor& image, const TQKSensorFormat& format, const TUnits* units,
            const TRawProcessingOptions& o, LineSink* out, QString& error)
        : d_(d), h_(d.h), img_(image), units_(units), o_(o), out_(out), error_(error),
          nfg_(o.ANotForGraphingValue.toLatin1()) {
        // Starts as one record; Run doubles it when a wake-up takes two readings.
        recordSize_ = d.RecordSize;
        // fieldBytes_ is what a time-only pass skips per record. It counts accumulators 1–7,
        // stopping before 6 on overflow, plus the strobe as 4, 2 or 1 bytes, exactly as ReadFields
        // consumes them.
        for (int j = 1; j <= d_.TotalChannels; ++j)
            if (h_.AnalogActive[size_t(j)])
                fieldBytes_ += h_.DoublePrecision ? 2 : 1;
        if (h_.AccumEnabled)
            for (int i = 1; i <= 7; ++i) {
                if (i >= 6 && h_.AccumOverflow)
                    break;
                if (h_.AccumActive[size_t(i)])
                    ++fieldBytes_;
            }
        if (h_.StrobeAccumEnabled)
            fieldBytes_ += h_.AccumOverflow ? 4 : h_.AccumActive[8] ? 2 : 1;
        if (h_.ParallelsEnabled)
            ++fieldBytes_;
        // Looked up once rather than for every reading.
        for (int k = 1; k < int(sensors_.size()); ++k) {
            sensors_[size_t(k)] = ChannelSensor(format, k);
            // A channel is graphed when it has a sensor whose name lacks "NotGraph"; the index is
            // the channel plus 8 for the second bank.
            graphed_[size_t(k)] =
                sensors_[size_t(k)] && !sensors_[size_t(k)]->Name.contains(QLatin1String("NotGraph"));
        }
    }

    DecodeOutcome Run(const QDate& reference, const Alignment& alignment);

private:
    // Fails at the end of the image and leaves pos_ where it was.
    bool Read(uint8_t& b) {
        if (!img_.Has(pos_))
            return false;
        b = img_.At(pos_++);
        return true;
    }
    // No bounds check: callers test Has or AtLeast first.
    uint8_t Byte(qsizetype at) const { return img_.At(at); }
    // Always returns false, so callers can write return DateFail(step), Pass::Failed; scanner runs
    // leave error_ untouched.
    bool DateFail(int step) {
        if (!o_.RunningAsScanner)
            error_ =
                QString::fromLatin1(TimeMessage("EncodeDate", Year, Month, Day, Hour, Min, Sec, step, true));
        return false;
    }
    bool TimeFail(int step) {
        if (!o_.RunningAsScanner)
            error_ =
                QString::fromLatin1(TimeMessage("EncodeTime", Year, Month, Day, Hour, Min, Sec, step, false));
        return false;
    }
    // The date of a day or data-file stamp, 29 February moved to 28 in a year not divisible by 4.
    bool StampDate(int year, int month, int day, int movedStep, int otherStep, qint64& dayNumber) {
        if (month == 2 && day == 29 && year % 4 != 0) {
            // dateStep_ records which branch ran, for the message if encoding fails.
            dateStep_ = movedStep;
            return EncodeDate(year, 2, 28, dayNumber);
        }
        dateStep_ = otherStep;
        return EncodeDate(year, month, day, dayNumber);
    }
    bool Timed() const { return h_.RecordingMode == link::rmTimed; }
    bool ExceptionData() const { return h_.RecordingMode == link::rmException && !d_.NoExceptionSource; }
    void Power() {
        if (out_)
            out_->PowerInterruption();
    }

    // Record: a record was read; EndMark: two 255 bytes; ImageEnd: the image ran out, possibly
    // inside a record; Failed: a date or time would not encode.
    enum class Pass { Record, EndMark, ImageEnd, Failed };
    Pass ReadPass(int pass);
    bool ReadFields(bool firstBank);

    const Derived& d_;
    TDecodedLoggerHeader h_;
    ImageCursor& img_;
    qsizetype pos_ = 0;
    const TUnits* units_;
    const TRawProcessingOptions& o_;
    LineSink* out_;
    QString& error_;
    QByteArray nfg_;
    int recordSize_ = 0;
    int fieldBytes_ = 0;                         // the bytes of one record's fields
    std::array<const TQKSensor*, 34> sensors_{}; // by channel and bank offset
    std::array<bool, 34> graphed_{};
    int stampLength_ = 5;

    qint64 CurrentTime = 0;
    int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
    int OldYear = 0, OldMonth = 0;
    int dateStep_ = 0, timeStep_ = 0;
    Target target_ = Target::Prn;
    bool FirstExceptionLoop = false;
    bool midnight_ = false;
    char dateTimeChars_[kDateTimeTextLength] = {};
    QByteArrayView dateTime_{dateTimeChars_, kDateTimeTextLength};
    TextBuf bank1_, bank2_, midnight1_, midnight2_;
    double QKOldX = 0, QKStrobeTotalToPreviousDay = 0, QKStrobeTotal = 0;
};

// Reads one bank's record: the marks and stamps before it, then on the first pass the line's time,
// then the fields. By the first byte: 255 then 255 is the end mark and 255 then another byte a day
// mark; 240–242 start a Min, Max or Avg stamp; 243–254 are skipped. Bytes 128–239 may start a
// power-interruption stamp, and anything below 128 is the record's first byte.
Decoder::Pass Decoder::ReadPass(int pass) {
    uint8_t b = 0;
    // Marks and stamps before the record.
    for (;;) {
        if (!Read(b))
            return Pass::ImageEnd;
        if (b == 255) {
            uint8_t second;
            if (!Read(second))
                return Pass::ImageEnd;
            if (second == 255)
                return Pass::EndMark;
            midnight_ = true;
            // A month below the previous one means the year turned; e.g. OldMonth 12 and Month 1
            // give OldYear + 1.
            OldMonth = Month;
            Year = OldYear;
            Month = int(second) - 128;
            uint8_t dayByte;
            if (!Read(dayByte))
                return Pass::ImageEnd;
            Day = int(dayByte) - 128;
            if (Month < OldMonth)
                ++Year;
            OldYear = Year;
            qint64 dn;
            if (!StampDate(Year, Month, Day, 3, 4, dn))
                return DateFail(dateStep_), Pass::Failed;
            // Midnight of the marked day; timed data steps back one interval because the first
            // pass adds it before the record.
            CurrentTime = dn * kSecondsPerDay;
            if (Timed())
                CurrentTime -= d_.RecordingRate;
            if (ExceptionData())
                FirstExceptionLoop = true;
            continue;
        }
        // Five bytes month, day, hour, minute, second, each plus 128, with the year taken from the
        // current time. An hour above 24 or a minute or second above 59 leaves the time at
        // midnight.
        if (b >= 240 && b <= 242) {
            target_ = b == 240 ? Target::Min : b == 241 ? Target::Max : Target::Avg;
            uint8_t v[5];
            for (auto& x : v)
                if (!Read(x))
                    return Pass::ImageEnd;
            Month = v[0] - 128;
            Day = v[1] - 128;
            Hour = v[2] - 128;
            Min = v[3] - 128;
            Sec = v[4] - 128;
            const int year = ToCivil(CurrentTime).y;
            const int moved = b == 240 ? 5 : b == 241 ? 7 : 9;
            qint64 dn;
            if (!StampDate(year, Month, Day, moved, moved + 1, dn))
                return DateFail(dateStep_), Pass::Failed;
            CurrentTime = dn * kSecondsPerDay;
            if (Hour <= 24 && Min <= 59 && Sec <= 59) {
                timeStep_ = b == 240 ? 5 : b == 241 ? 6 : 10;
                qint64 sec;
                if (!EncodeTime(Hour, Min, Sec, sec))
                    return TimeFail(timeStep_), Pass::Failed;
                CurrentTime += sec;
            }
            if (Timed())
                CurrentTime -= d_.RecordingRate;
            FirstExceptionLoop = true;
            continue;
        }
        if (b >= 243)
            continue;
        // Six bytes of 128–239 are read as year and month to second, otherwise five as month to
        // second with the current Year; e.g. a first byte of 151 gives 2023. When neither fits,
        // pos_ stays just past the byte.
        if (b >= 128) {
            // A power-interruption stamp, with or without the year; otherwise not a mark.
            const qsizetype after = pos_;
            auto inRange = [&](qsizetype at, int n) {
                if (!img_.Has(at + n - 1))
                    return false;
                for (int k = 0; k < n; ++k) {
                    const uint8_t x = Byte(at + k);
                    if (x < 128 || x > 239)
                        return false;
                }
                return true;
            };
            const qsizetype at = after - 1;
            int n = 0;
            if (inRange(at, 6)) {
                const int v = Byte(at) - 128;
                Year = v < 70 ? 2000 + v : 1900 + v;
                n = 6;
                dateStep_ = 99;
            } else if (inRange(at, 5)) {
                n = 5;
                dateStep_ = 100;
            }
            if (n) {
                const qsizetype o = at + n - 5;
                Month = Byte(o) - 128;
                Day = Byte(o + 1) - 128;
                Hour = Byte(o + 2) - 128;
                Min = Byte(o + 3) - 128;
                Sec = Byte(o + 4) - 128;
                qint64 dn, sec;
                if (!EncodeDate(Year, Month, Day, dn))
                    return DateFail(dateStep_), Pass::Failed;
                if (!EncodeTime(Hour, Min, Sec, sec))
                    return TimeFail(timeStep_), Pass::Failed;
                CurrentTime = dn * kSecondsPerDay + sec;
                OldYear = Year;
                if (Timed())
                    CurrentTime -= d_.RecordingRate;
                Power();
                pos_ = at + n;
            } else {
                pos_ = after;
            }
            break;
        }
        --pos_; // the record's first byte
        break;
    }

    // Only the first pass sets the line's time; the second bank shares it.
    if (pass == 1) {
        if (Timed()) {
            CurrentTime += d_.RecordingRate;
        } else if (ExceptionData()) {
            // Exception data with a source carries a time before each record unless a stamp just
            // set it. The check steps back one byte and tests five bytes from there.
            bool source = h_.StrobeEnabled || h_.ParallelsEnabled;
            for (int k = 1; k <= 8; ++k)
                source = source || h_.ExceptionChannels[size_t(k)];
            if (source && !FirstExceptionLoop) {
                if (pos_ > 0)
                    --pos_;
                if (!img_.Has(pos_ + 4))
                    return Pass::ImageEnd;
                int v[5];
                for (int k = 0; k < 5; ++k)
                    v[k] = Byte(pos_ + k);
                bool allStamp = true;
                for (int x : v)
                    allStamp = allStamp && x >= 128 && x <= 239;
                const qint64 day = DayOf(CurrentTime);
                // Five bytes in stamp range are a full stamp and count as a power interruption.
                // Otherwise the top bits of the second and third bytes give the length: both set 3
                // (hour, minute, second), only the second set 2, else 1, with the missing parts
                // from the current time. E.g. 130,145,10 gives L 2, minute 2, second 17.
                if (allStamp) {
                    Month = v[0] - 128;
                    Day = v[1] - 128;
                    Hour = v[2] - 128;
                    Min = v[3] - 128;
                    Sec = v[4] - 128;
                    dateStep_ = 1000;
                    qint64 dn, sec;
                    if (!EncodeDate(Year, Month, Day, dn))
                        return DateFail(dateStep_), Pass::Failed;
                    if (!EncodeTime(Hour, Min, Sec, sec))
                        return TimeFail(timeStep_), Pass::Failed;
                    CurrentTime = dn * kSecondsPerDay + sec;
                    Power();
                    pos_ += 5;
                } else {
                    const int L = (v[1] & 0x80) && (v[2] & 0x80) ? 3 : (v[1] & 0x80) ? 2 : 1;
                    const Civil c = ToCivil(CurrentTime);
                    if (L == 3) {
                        Hour = v[0] - 128;
                        Min = v[1] - 128;
                        Sec = v[2] - 128;
                    } else if (L == 2) {
                        Hour = c.hh;
                        Min = v[0] - 128;
                        Sec = v[1] - 128;
                    } else {
                        Hour = c.hh;
                        Min = c.nn;
                        Sec = v[0] - 128;
                    }
                    pos_ += L;
                    if (Hour <= 24 && Min <= 59 && Sec <= 59) {
                        timeStep_ = L == 3 ? 7 : L == 2 ? 8 : 9;
                        qint64 sec;
                        if (!EncodeTime(Hour, Min, Sec, sec))
                            return TimeFail(timeStep_), Pass::Failed;
                        // Keeps the current day and replaces only the time of day.
                        CurrentTime = day * kSecondsPerDay + sec;
                    }
                }
            }
        }
        FirstExceptionLoop = false;
        if (out_)
            DateTimeChars(CurrentTime, dateTimeChars_);
    }

    // With no exception source, bytes of 128 or more before the record are skipped one by one.
    if (d_.NoExceptionSource) {
        uint8_t x;
        do {
            if (!Read(x))
                return Pass::ImageEnd;
        } while (x >= 128);
        --pos_;
    }

    // The bank comes from the record's status byte.
    bool firstBank = true;
    // Bit 0 of the record's last byte gives the bank, set meaning the first. recordSize_ is
    // doubled only with two readings per wake-up, so both offsets land on that last byte.
    if (d_.MUXLoop) {
        const qsizetype at = pos_ + (d_.FortyEightHourRecordings ? recordSize_ - 1 : recordSize_ / 2 - 1);
        if (at < pos_ || !img_.Has(at))
            return Pass::ImageEnd;
        firstBank = (Byte(at) & 1) != 0;
    }
    if (!ReadFields(firstBank))
        return Pass::ImageEnd;
    return Pass::Record;
}

// Without a sink it only checks that fieldBytes_ are there and skips them. With a sink each
// field's text goes straight onto the bank text, and need() checks bytes first. When short, need()
// restores pos_ and truncates the text, so a record cut at the end of the image leaves no partial
// line.
bool Decoder::ReadFields(bool firstBank) {
    if (!out_) {
        if (!img_.AtLeast(pos_ + fieldBytes_))
            return false;
        pos_ += fieldBytes_;
        return true;
    }
    // Fields are collected apart and committed only when the record is complete.
    const int bankOffset = firstBank ? 0 : 8;
    TextBuf& bankText = firstBank ? bank1_ : bank2_;
    TextBuf& otherText = firstBank ? bank2_ : bank1_;
    const qsizetype start = pos_;
    const qsizetype textStart = bankText.size();
    TextBuf& f = bankText; // fields go straight to the bank text; a record cut short is taken back
    TextBuf other, copy;
    bool copied = false;
    auto need = [&](int n) {
        if (img_.AtLeast(pos_ + n))
            return true;
        pos_ = start;
        bankText.truncate(textStart);
        return false;
    };
    for (int j = 1; j <= d_.TotalChannels; ++j) {
        if (!h_.AnalogActive[size_t(j)])
            continue;
        double v;
        // The range belongs to the logger input, which both banks share.
        const double S = h_.Analog5VoltScale[size_t(j)] ? 5.0 : 2.5;
        if (h_.DoublePrecision) {
            if (!need(2))
                return false;
            const int msb = Byte(pos_);
            const int lsb = Byte(pos_ + 1);
            pos_ += 2;
            // Value is msb*256 + lsb*2 over 32767 of full scale; e.g. msb 64, lsb 0 at 5 V gives
            // about 2.5. Results are kept inside (0, S).
            const double raw = msb * 256.0 + lsb * 2.0;
            v = raw / 32767.0 * S;
            if (v <= 0.00001)
                v = 0.00001;
            if (v >= S)
                v = S == 5.0 ? 4.9999 : 2.4999;
        } else {
            if (!need(1))
                return false;
            // Value is the byte over 127 of full scale; e.g. 127 gives S, and 0 becomes 0.00001.
            v = Byte(pos_++) / 127.0 * S;
            if (v == 0)
                v = 0.00001;
        }
        // Ungraphed channels print the not-for-graphing text instead of a value.
        if (!graphed_[size_t(j + bankOffset)])
            AppendField(f, nfg_);
        else
            AppendFixedField(f, sensors_[size_t(j + bankOffset)]->Value(units_, v), 4, 10);
    }
    // Accumulators 1–7 print their byte as an integer; with overflow only 1–5 are read.
    if (h_.AccumEnabled)
        for (int i = 1; i <= 7; ++i) {
            if (i >= 6 && h_.AccumOverflow)
                break;
            if (!h_.AccumActive[size_t(i)])
                continue;
            if (!need(1))
                return false;
            char buf[4];
            auto r = std::to_chars(buf, buf + 4, int(Byte(pos_++)));
            AppendField(f, QByteArrayView(buf, r.ptr - buf));
        }
    // An empty bank1_ means this is the line's first record. The filler has one column per active
    // analog channel 1–8 and a status of 1 or 0. It goes onto this bank now, or is held in other
    // until the record is complete.
    if (d_.FortyEightHourRecordings) {
        // Daily records of one bank: the other bank's columns are filled as not for graphing.
        const bool firstEmpty = bank1_.isEmpty();
        TextBuf filler;
        for (int j = 1; j <= 8; ++j)
            if (h_.AnalogActive[size_t(j)])
                AppendField(filler, nfg_);
        filler += QByteArrayView(firstEmpty ? ",       1" : ",       0");
        if (firstEmpty == firstBank)
            f += filler;
        else
            other = filler;
    }
    // The count comes in base-100 digits: 4 bytes with overflow, 2 with accumulator 8 active, else
    // 1; e.g. 1,2,3,4 gives 1020304.
    if (h_.StrobeAccumEnabled) {
        double count;
        if (h_.AccumOverflow) {
            if (!need(4))
                return false;
            const int b4 = Byte(pos_), b3 = Byte(pos_ + 1), b2 = Byte(pos_ + 2), b1 = Byte(pos_ + 3);
            pos_ += 4;
            count = b4 * 1000000.0 + b3 * 10000.0 + b2 * 100.0 + b1;
        } else if (h_.AccumActive[8]) {
            if (!need(2))
                return false;
            const int b2 = Byte(pos_), b1 = Byte(pos_ + 1);
            pos_ += 2;
            count = b2 * 100.0 + b1;
        } else {
            if (!need(1))
                return false;
            count = Byte(pos_++);
        }
        const double value = count * d_.StrobeMultiplier;
        AppendFixedField(f, value, 2, 15);
        // A value lower than the previous one starts a new base for the daily total. At a day
        // mark, a copy of the line so far gets 0.00 as its total for the midnight line, and the
        // base resets to this value.
        if (o_.TotalStrobeDaily) {
            if (QKOldX > value)
                QKStrobeTotalToPreviousDay = -d_.StrobeMultiplier - QKStrobeTotal;
            QKStrobeTotal = value - QKStrobeTotalToPreviousDay;
            if (midnight_) {
                copy = bankText;
                AppendField(copy, "0.00");
                copied = true;
            }
            AppendFixedField(f, QKStrobeTotal, 2, 15);
            QKOldX = value;
            if (midnight_) {
                QKStrobeTotalToPreviousDay = value;
                QKStrobeTotal = 0;
            }
        }
    }
    if (h_.ParallelsEnabled) {
        if (!need(1))
            return false;
        char buf[4];
        auto r = std::to_chars(buf, buf + 4, int(Byte(pos_++)));
        AppendField(f, QByteArrayView(buf, r.ptr - buf));
        // The copy gets the parallel field too, so the midnight line has every column.
        if (copied)
            AppendField(copy, QByteArrayView(buf, r.ptr - buf));
    }
    otherText += other;
    if (copied)
        (firstBank ? midnight1_ : midnight2_) = copy;
    return true;
}

// Reads the start stamp, with a year byte for six-marker loggers and the reference year otherwise,
// and applies the alignment. It then builds lines until an end mark, the end of the image, or too
// few bytes for another record. EndDate is the last line's time, or the reference date at midnight
// when the start is bad.
DecodeOutcome Decoder::Run(const QDate& reference, const Alignment& alignment) {
    DecodeOutcome result;
    Year = reference.year();
    auto finish = [&](bool ok) {
        result.ok = ok;
        result.EndDate = ToDateTime(CurrentTime);
        result.setsLastRecording = true;
        result.lastRecord = CurrentTime;
        return result;
    };
    auto failAtStart = [&]() {
        result.ok = false;
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    };
    // No memory at all: nothing was recorded.
    if (!img_.Has(0)) {
        result.EndDate = QDateTime(reference, QTime(0, 0));
        return result;
    }
    stampLength_ = d_.NumberOfDateMarkers == 6 ? 6 : 5;
    auto stampByte = [&](int& value) {
        uint8_t b;
        if (!Read(b)) {
            value = -1;
            return;
        }
        value =
            int(b) - 128; // a byte with its top bit clear is a logger fault, flagged by a range check below
    };
    if (d_.NumberOfDateMarkers == 6) {
        uint8_t b = 0;
        if (!Read(b))
            b = 0;
        // Year bytes 128 to 197 give 2000 to 2069.
        Year = b >= 128 && b <= 197 ? 2000 + (b - 128) : b + 1772;
    }
    stampByte(Month);
    stampByte(Day);
    stampByte(Hour);
    stampByte(Min);
    stampByte(Sec);
    CurrentTime = qint64(DayNumber(reference)) * kSecondsPerDay;
    // pos_ below stampLength_ means the image ended inside the start stamp.
    if (Month < 1 || Month > 12 || Day > 31 || Year < 1900 || Year > 8000 || pos_ < stampLength_) {
        error_ += QStringLiteral("Bad start date");
        return failAtStart();
    }
    qint64 dn;
    dateStep_ = 2;
    if (!EncodeDate(Year, Month, Day, dn)) {
        DateFail(2);
        return failAtStart();
    }
    if (Hour > 24 || Min > 59 || Sec > 59) {
        error_ += QStringLiteral("Bad start time");
        return failAtStart();
    }
    timeStep_ = 4;
    qint64 sec;
    if (!EncodeTime(Hour, Min, Sec, sec)) {
        TimeFail(4);
        return failAtStart();
    }
    CurrentTime = dn * kSecondsPerDay + sec;
    OldYear = Year;
    // Timed data steps back one interval, as each line adds one before its record.
    if (Timed())
        CurrentTime -= d_.RecordingRate;

    // Bank alignment: an odd number of records before the first day mark means the first one lost its
    // partner; a filler record of the other bank restores the pairs.
    if (h_.ReadingsPerWakeup >= 2) {
        const int n = d_.RecordSize;
        if (alignment.count % 2 == 1 && alignment.haveFirst) {
            const qsizetype firstEnd = stampLength_ + n;
            // The filler is RecordSize bytes, zero except the status byte, whose bank bit is the
            // opposite of the first record's; it goes right after the first record.
            QByteArray filler(n - 1, '\0');
            filler.append(char(alignment.firstLast & 1 ? 0 : 1));
            img_.Has(firstEnd - 1);
            img_.Insert(firstEnd, filler);
        }
        // From here one line spans two readings, so recordSize_ covers both.
        recordSize_ = d_.RecordSize * 2;
    }

    FirstExceptionLoop = h_.RecordingMode == link::rmException;
    // One pass per bank, except 48-hour data whose lines hold a single record.
    const int passes = d_.MUXLoop && !d_.FortyEightHourRecordings ? 2 : 1;
    for (;;) {
        const qsizetype cycleStart = pos_;
        // Keeps kKeepBehind bytes behind the line start for ReadPass's one-byte step back.
        img_.Release(pos_);
        bank1_.clear(); // keeps the capacity for the next line
        bank2_.clear();
        target_ = Target::Prn;
        bool stop = false, anyRecord = false;
        for (int pass = 1; pass <= passes; ++pass) {
            const Pass r = ReadPass(pass);
            if (r == Pass::Failed)
                return finish(false);
            if (r == Pass::Record) {
                anyRecord = true;
                continue;
            }
            stop = true;
            break;
        }
        // Only lines with a record are written, and only when there is a sink. A Min, Max or Avg
        // stamp sends the line to that target. At midnight with daily strobe totals two lines go
        // out: the first with 00:00:00 turned into 24:00:00 and the date at character 1 set to the
        // previous day, the second using the day-start copies when present.
        if (anyRecord && out_) {
            if (o_.SkipFirstLineIfMUX && d_.MUXLoop && pos_ <= recordSize_ + stampLength_) {
                // the first multiplexed line is usually half a wake-up
            } else if (target_ != Target::Prn) {
                out_->Line(target_, dateTime_, bank1_, bank2_);
            } else if (midnight_ && o_.TotalStrobeDaily && h_.StrobeAccumEnabled) {
                QByteArray before = dateTime_.toByteArray();
                const qsizetype at = before.indexOf("00:00:00");
                if (at >= 0)
                    before.replace(at, 8, "24:00:00");
                const Civil prev = ToCivil(CurrentTime - kSecondsPerDay);
                QByteArray date;
                AppendDate(date, prev);
                before.replace(1, 8, date);
                out_->Line(Target::Prn, before, bank1_, bank2_);
                out_->Line(Target::Prn, dateTime_, midnight1_.isEmpty() ? bank1_.view() : midnight1_.view(),
                           midnight2_.isEmpty() ? bank2_.view() : midnight2_.view());
            } else {
                out_->Line(Target::Prn, dateTime_, bank1_, bank2_);
            }
        }
        midnight1_.clear();
        midnight2_.clear();
        if (stop)
            break;
        // Stops when fewer than recordSize_ bytes remain after the line.
        if (!img_.AtLeast(pos_ + recordSize_))
            break;
        if (pos_ == cycleStart)
            break; // a record without any field: nothing would ever advance
        // midnight_ stays set only for the line read right after a day mark.
        midnight_ = false;
    }
    return finish(true);
}

} // namespace

// Counts records after the start stamp, RecordSize bytes at a time, stopping at the first block
// holding a 255; it also keeps the first record's last byte for its bank bit. E.g. stamp 5,
// RecordSize 4 and a 255 at byte 14: blocks 5–8 and 9–12 count, 13–16 stops, count 2 is even, and
// no filler is added.
Alignment CountAlignment(const Derived& d, ImageCursor& img) {
    Alignment a;
    if (d.h.ReadingsPerWakeup < 2)
        return a;
    const int stampLength = d.NumberOfDateMarkers == 6 ? 6 : 5;
    const int n = d.RecordSize;
    const qsizetype firstEnd = stampLength + n;
    if (img.AtLeast(firstEnd)) {
        a.haveFirst = true;
        a.firstLast = img.At(firstEnd - 1);
    }
    qsizetype p = stampLength;
    if (n > 0) {
        for (;;) {
            img.Release(p);
            if (!img.AtLeast(p + n - 1))
                break;
            bool any255 = false;
            for (int k = 0; k < n - 1; ++k)
                if (img.At(p + k) == 255)
                    any255 = true;
            p += n - 1;
            if (any255 || !img.Has(p))
                break;
            if (img.At(p++) == 255)
                break;
            ++a.count;
        }
    }
    return a;
}

DecodeOutcome Decode(const Derived& d, ImageCursor& image, const Alignment& alignment, const QDate& reference,
                     const TQKSensorFormat& format, const TUnits* units, const TRawProcessingOptions& options,
                     LineSink* out, QString& error) {
    Decoder decoder(d, image, format, units, options, out, error);
    return decoder.Run(reference, alignment);
}

// Quoted line "LAST RECORDING:","date","time" for the PRN header.
QByteArray LastRecordingLine(qint64 t) {
    QByteArray s = "\"LAST RECORDING:\",\"";
    const Civil c = ToCivil(t);
    AppendDate(s, c);
    s += "\",\"";
    AppendTime(s, c);
    return s + "\"";
}

} // namespace tarvik::data::decoding

namespace tarvik::data {

namespace {

// A memory image handed over a piece at a time, so the window never holds much more than a piece.
class MemoryImageBytes : public decoding::ImageBytes {
public:
    explicit MemoryImageBytes(QByteArrayView image) : image_(image) {}
    // Hands out up to 64 KiB per call and returns false once the image is used up.
    bool More(QByteArray& out) override {
        if (at_ >= image_.size())
            return false;
        const qsizetype n = std::min<qsizetype>(64 * 1024, image_.size() - at_);
        out.append(image_.sliced(at_, n));
        at_ += n;
        return true;
    }

private:
    QByteArrayView image_;
    qsizetype at_ = 0;
};

// Joins date-time and both bank texts into one entry of the list picked by int(target), in
// constructor order; power interruptions always go to the PRN list.
class ListSink : public decoding::LineSink {
public:
    ListSink(TLineList& prn, TLineList& min, TLineList& max, TLineList& avg)
        : lists_{&prn, &min, &max, &avg} {}
    void PowerInterruption() override { lists_[0]->append("POWER INTERRUPTION"); }
    void Line(decoding::Target target, QByteArrayView dateTime, QByteArrayView bank1,
              QByteArrayView bank2) override {
        QByteArray line;
        line.reserve(dateTime.size() + bank1.size() + bank2.size());
        line.append(dateTime).append(bank1).append(bank2);
        lists_[int(target)]->append(std::move(line));
    }

private:
    TLineList* lists_[4];
};

} // namespace

// Counts the alignment with one cursor, then decodes with a fresh one into the lists. Afterwards,
// when the PRN list has more than five entries, entry 5 is replaced by the last-recording line.
TProcessDataResult ProcessData(const link::TDecodedLoggerHeader& DecodedHeader, const QByteArray& MemoryImage,
                               const QDate& ReferenceDate, TLineList& Prn, TLineList& Min, TLineList& Max,
                               TLineList& Avg, const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                               const TRawProcessingOptions& Options, QString& ErrorString) {
    const decoding::Derived d = decoding::Derive(DecodedHeader, ASensorFormat);
    MemoryImageBytes countBytes(MemoryImage);
    decoding::ImageCursor countCursor(countBytes);
    const decoding::Alignment alignment = decoding::CountAlignment(d, countCursor);
    MemoryImageBytes bytes(MemoryImage);
    decoding::ImageCursor cursor(bytes);
    ListSink sink(Prn, Min, Max, Avg);
    const decoding::DecodeOutcome o = decoding::Decode(d, cursor, alignment, ReferenceDate, ASensorFormat,
                                                       AUnits, Options, &sink, ErrorString);
    if (o.setsLastRecording && Prn.size() > 5)
        Prn[5] = decoding::LastRecordingLine(o.lastRecord);
    return TProcessDataResult{o.ok, o.EndDate};
}

} // namespace tarvik::data
