#pragma once
// A first-generation logger: 80-byte primary header, running clock, header block writes, live analog
// readings, auxiliary sensor power and restart. The multiplexer variant reads 16 channels in two banks
// of 8; each readings update shows the next bank.

#include "SimLogger.h"

#include "link/KanoRecords.h"

#include <QDateTime>

#include <array>

namespace tarvik::sim {

struct LoggerSettings {
    int loggerNumber = 1;
    QString description = QStringLiteral("TARVIK SIM");  // at most 11 characters
    uint64_t seed = 1;
    bool multiplexer = false;
    QDateTime startTime;  // the logger clock at start; invalid = the computer's local time
};

class Gen1Logger : public SimLogger {
public:
    static constexpr uint8_t cmdReadClock = 0xC0;
    static constexpr uint8_t cmdWriteClock = 0xC1;
    static constexpr uint8_t cmdReadPrimaryHeader = 0xC2;
    static constexpr uint8_t cmdWritePrimaryHeader = 0xC3;
    static constexpr uint8_t cmdSetAUXPowerStatus = 0xCC;
    static constexpr uint8_t cmdUpdateHeaderReadings = 0xCD;
    static constexpr uint8_t cmdRestart = 0xCE;

    static constexpr int kHeaderSize = 80;
    static constexpr uint16_t kMemoryStart = 0x00A0;  // recordings follow the 160-byte header

    Gen1Logger(const SimClock& clock, const LoggerSettings& settings);

    QString modelName() const override;
    int generation() const override { return 1; }

    // The header as a read would return it now (parity excluded).
    QByteArray header() const;
    // The logger clock now.
    QDateTime loggerTime() const;
    link::TKanoDateTime clockRecord() const;

private:
    struct Signal {
        double centre;     // volts
        double amplitude;  // volts
        double periodS;
        double phase;
    };

    void readClock();
    void writeClock(const QByteArray& command);
    void writeHeaderBlock(const QByteArray& command);
    void setAuxPower(const QByteArray& command);
    void updateReadings(const QDateTime& at);
    void restart();

    void setLoggerTime(const QDateTime& time, uint8_t dayOfWeek);
    int sampleRateSeconds() const;
    uint8_t& byte(int offset) { return header_[static_cast<std::size_t>(offset)]; }
    uint8_t byte(int offset) const { return header_[static_cast<std::size_t>(offset)]; }

    LoggerSettings settings_;
    std::array<uint8_t, kHeaderSize> header_{};
    std::array<Signal, 16> signals_{};
    // The logger clock runs from baseTime_ at monotonic baseMs_; day of week counts on from baseDow_.
    QDateTime baseTime_;
    int64_t baseMs_ = 0;
    uint8_t baseDow_ = 1;
    int bank_ = 0;  // multiplexer bank shown by the last update
};

}  // namespace tarvik::sim
