#pragma once
// A second-generation logger (RB with 11 analog channels, VD with 25): the first-generation commands plus
// header blocks 5 and 6, memory sectors of 64 KB each with its own header copy, the read-flash-header flag,
// the notepad copy into the processor's flash, and the 64 KB admin notepad.

#include "Gen1Logger.h"

namespace tarvik::sim {

class Gen2Logger : public Gen1Logger {
public:
    static constexpr uint8_t cmdSetSector = 0xC9;
    static constexpr uint8_t cmdClearAdminNotepad = 0xD0;
    static constexpr uint8_t cmdWriteAdminNotepad = 0xD1;
    static constexpr uint8_t cmdReadAdminNotepad = 0xD2;
    static constexpr uint8_t cmdCopyNotepadToNVFlashOnCPU = 0xD3;
    static constexpr uint8_t cmdSetReadFlashHeader = 0xD9;
    static constexpr uint8_t cmdUpdateFirmware = 0xCA;

    Gen2Logger(const SimClock& clock, const LoggerSettings& settings);

    QString modelName() const override;
    int generation() const override { return 2; }
    LoggerImage image() override;

    const QByteArray& adminNotepad() const { return admin_; }
    bool readFlashHeader() const { return readFlashHeader_; }
    // Times the update-firmware command started the bootloader.
    int bootloaderStarts() const { return bootloaderStarts_; }

protected:
    std::vector<HeaderBlock> headerBlocks() const override;
    const QByteArray& readableMemory() override;
    QByteArray& writableMemory() override;
    int channelCount() const override;

private:
    int selectedSector() const;
    void setSector(const QByteArray& command);
    void writeAdmin(const QByteArray& command);
    void readAdmin(const QByteArray& command);
    void enterBootloader();

    QByteArray admin_;
    int selected_ = 0; // 0 = the sector being recorded
    bool readFlashHeader_ = false;
    int bootloaderStarts_ = 0;
};

} // namespace tarvik::sim
