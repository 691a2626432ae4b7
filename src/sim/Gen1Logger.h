#pragma once
// A first-generation logger: 160-byte header (the first 80 bytes its primary header), running clock,
// header block writes, live analog readings, auxiliary sensor power, restart, memory reads of its recorded
// memory and notepad writes. The multiplexer variant reads 16 channels in two banks of 8; each readings
// update shows the next bank. Second-generation models build on it (Gen2Logger).

#include "FormatSignals.h"
#include "LoggerImage.h"
#include "MemoryGenerator.h"
#include "SimLogger.h"

#include "link/KanoRecords.h"

#include <QDateTime>
#include <QTimer>

#include <array>
#include <memory>

namespace tarvik::sim {

struct LoggerSettings {
    int loggerNumber = 1;
    QString description = QStringLiteral("TARVIK SIM"); // at most 11 characters
    uint64_t seed = 1;
    bool multiplexer = false;
    QDateTime startTime; // the logger clock at start; invalid = the computer's local time

    // What is recorded before the logger starts serving (the model is set by the model table).
    LoggerConfig config;
    QDateTime recordStart; // the first record; invalid = so that the records end at the clock
    int records = 500;
    int powerCuts = 0;
    double mainBattery = 12.0; // volts, about which the main battery swings over the day
    bool wrap = false;
    int liveRecordMs = 0;            // append one record every this many ms of real time; 0 = never
    bool ignoreConfigWrites = false; // acknowledge configuration block writes without keeping them (a fault)
    bool ignoreAllHeaderWrites = false; // the same for every block, number and description included
    // A saved logger to serve instead of generating one, and wake-ups it records before serving.
    std::shared_ptr<const LoggerImage> image;
    int moreRecords = 0;
    // The sensor format the readings follow (none: the built-in thermistor string) and whether the logger
    // keeps it in its notepads.
    std::shared_ptr<const FormatSignals> formatSignals;
    bool storeFormat = false;
};

class Gen1Logger : public SimLogger {
public:
    static constexpr uint8_t cmdReadClock = 0xC0;
    static constexpr uint8_t cmdWriteClock = 0xC1;
    static constexpr uint8_t cmdReadPrimaryHeader = 0xC2;
    static constexpr uint8_t cmdWritePrimaryHeader = 0xC3;
    static constexpr uint8_t cmdReadMemory = 0xC4;
    static constexpr uint8_t cmdGetSecondaryHeader = 0xC5;
    static constexpr uint8_t cmdWriteLowerNotepad = 0xC7;
    static constexpr uint8_t cmdWriteUpperNotepad = 0xC8;
    static constexpr uint8_t cmdSetAUXPowerStatus = 0xCC;
    static constexpr uint8_t cmdUpdateHeaderReadings = 0xCD;
    static constexpr uint8_t cmdRestart = 0xCE;

    static constexpr int kHeaderSize = 80;
    static constexpr uint16_t kMemoryStart = 0x00A0; // recordings follow the 160-byte header

    Gen1Logger(const SimClock& clock, const LoggerSettings& settings);
    ~Gen1Logger() override;

    QString modelName() const override;
    int generation() const override { return 1; }

    // The primary header as a read would return it now (parity excluded).
    QByteArray header() const;
    const link::TLoggerHeader& fullHeader() const { return memory_->header(); }
    // The logger clock now.
    QDateTime loggerTime() const;
    link::TKanoDateTime clockRecord() const;
    MemoryGenerator& memory() { return *memory_; }
    // The whole logger as an image file holds it.
    virtual LoggerImage image();

protected:
    struct HeaderBlock {
        int offset;
        int length;
    };
    // Header bytes each block of the write command carries.
    virtual std::vector<HeaderBlock> headerBlocks() const;
    // The memory a read addresses (the selected sector of a sectored logger).
    virtual const QByteArray& readableMemory();
    virtual QByteArray& writableMemory();
    // Analog channels the header carries readings for.
    virtual int channelCount() const { return 8; }

    uint8_t& byte(int offset) { return memory_->header()[static_cast<std::size_t>(offset)]; }
    uint8_t byte(int offset) const { return memory_->header()[static_cast<std::size_t>(offset)]; }
    void restartRecording();
    // The sensor format in the notepads of every sector, as the program stores it.
    void storeFormatInNotepads(const data::TQKSensorFormat& format);
    void updateReadings(const QDateTime& at);

    LoggerSettings settings_;

private:
    struct Signal {
        double centre;    // volts
        double amplitude; // volts
        double periodS;
        double phase;
    };

    void readClock();
    void writeClock(const QByteArray& command);
    void writeHeaderBlock(const QByteArray& command);
    void setAuxPower(const QByteArray& command);
    void readMemory(const QByteArray& command);
    void writeNotepadBlock(const QByteArray& command, int firstBlock);
    void restart();

    void setLoggerTime(const QDateTime& time, uint8_t dayOfWeek);
    void useFormatSignals();
    int sampleRateSeconds() const;

    std::unique_ptr<MemoryGenerator> memory_;
    std::array<Signal, 25> signals_{};
    // The logger clock runs from baseTime_ at monotonic baseMs_; day of week counts on from baseDow_.
    QDateTime baseTime_;
    int64_t baseMs_ = 0;
    uint8_t baseDow_ = 1;
    int bank_ = 0; // multiplexer bank shown by the last update
    QTimer liveTimer_;
};

} // namespace tarvik::sim
