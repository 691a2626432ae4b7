// Raw processing: any raw text either processes or fails with a reason; never a crash or a hang. The input
// is taken as a memory image behind a header built from its first bytes, so the decoder sees real structure,
// and also as raw text as it is.
#include "data/ProcessRaw.h"
#include "data/TbzText.h"
#include "link/LoggerHWInterface.h"

#include <QDateTime>

#include <cstddef>
#include <cstdint>

namespace {

const tarvik::data::TQKSensorFormat& Format() {
    static tarvik::data::TQKSensorFormat format = [] {
        tarvik::data::TQKSensorFormat f;
        for (int k = 1; k <= 25; ++k) {
            f.Channel[size_t(k)]->coef[1] = 1;
            f.Channel[size_t(k)]->Name = k == 3 ? QStringLiteral("NotGraph") : QStringLiteral("C%1").arg(k);
        }
        f.Strobe->coef[1] = 0.5;
        f.UTCTimeOffset = QStringLiteral("+00:00");
        return f;
    }();
    return format;
}

void Run(const QByteArray& raw, bool daily) {
    QByteArray prn, min, max, avg, csv;
    bool removed = false;
    QString error;
    tarvik::data::TRawProcessingOptions o;
    o.TotalStrobeDaily = daily;
    o.SkipFirstLineIfMUX = !daily;
    o.CSVDateStampInOneColumn = daily;
    const bool ok =
        tarvik::data::ProcessRAWFileAsStreams(raw, prn, min, max, avg, csv, Format(), nullptr,
                                              QDateTime(QDate(2020, 6, 1), QTime(12, 0)), o, removed, error);
    if (!ok && error.isEmpty())
        __builtin_trap();
    if (!prn.isEmpty()) {
        tarvik::data::TLineList tbz;
        (void)tarvik::data::MakeTbzText(tarvik::data::SplitDataLines(prn), tbz);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    Run(input, false);
    // The first 48 bytes become the header's configuration bytes 16..63 and 96..111 (model, versions and
    // channels included); the rest is the memory image.
    tarvik::link::TLoggerHeader header{};
    const qsizetype n = std::min<qsizetype>(input.size(), 48);
    for (qsizetype i = 0; i < n; ++i)
        header[size_t(i < 32 ? 16 + i : 96 + (i - 32))] = uint8_t(input[i]);
    header[155] = uint8_t(n > 40 ? input[40] : 0);
    header[156] = uint8_t(n > 41 ? input[41] : 0);
    QStringList lines{tarvik::link::HexLineOfHeader(header)};
    tarvik::link::AppendRawDataLines(lines, input.mid(n));
    const QByteArray raw = lines.join(QStringLiteral("\r\n")).toLatin1();
    Run(raw, input.size() % 2 == 0);
    return 0;
}
