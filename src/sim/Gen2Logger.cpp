/*
 * Extends the first-generation logger with selectable sectors, an admin notepad one sector long, a
 * firmware-update command and a flag for reading the flash header. Their commands are registered
 * after the base ones. The admin notepad comes from the image when the image holds one and is
 * otherwise filled with 0xFF. The sector picked by setSector directs memory reads and notepad
 * writes; while none is picked, both go to the generator's current sector.
 */
#include "Gen2Logger.h"

#include "link/LoggerHWInterface.h"

namespace tarvik::sim {

namespace {

// Bytes of an address range [start, end): end 0 stands for 65536, and a range may wrap past 65535.
int RangeLength(int start, int end) {
    const int n = (end - start) & 0xFFFF;
    // Example: start 0xFFF0 and end 0x0010 give 32; start 0 and end 0 give 65536; an equal
    // non-zero start and end give 0.
    return n == 0 && end == 0 ? 65536 : n;
}

int Address(const QByteArray& command, int at) {
    return static_cast<uint8_t>(command[at]) * 256 + static_cast<uint8_t>(command[at + 1]);
}

} // namespace

Gen2Logger::Gen2Logger(const SimClock& clock, const LoggerSettings& settings)
    : Gen1Logger(clock, settings), admin_(settings.image && !settings.image->admin.isEmpty()
                                              ? settings.image->admin
                                              : QByteArray(kSectorBytes, static_cast<char>(0xFF))) {
    addCommand(cmdSetSector, 3, [this](const QByteArray& c) { setSector(c); });
    addCommand(cmdUpdateFirmware, 2, [this](const QByteArray&) { enterBootloader(); });
    addCommand(cmdClearAdminNotepad, 3, [this](const QByteArray&) {
        admin_.fill(static_cast<char>(0xFF));
        ack();
    });
    addCommand(
        cmdWriteAdminNotepad,
        [](const QByteArray& soFar) {
            if (soFar.size() < 5)
                return 0;
            // The full length is the command byte, two 2-byte addresses, the data and one byte
            // more. The length is known only once the first five bytes have arrived.
            return 6 + RangeLength(Address(soFar, 1), Address(soFar, 3));
        },
        [this](const QByteArray& c) { writeAdmin(c); });
    addCommand(cmdReadAdminNotepad, 6, [this](const QByteArray& c) { readAdmin(c); });
    addCommand(cmdCopyNotepadToNVFlashOnCPU, 2, [this](const QByteArray&) { ack(); });
    addCommand(cmdSetReadFlashHeader, 3, [this](const QByteArray& c) {
        readFlashHeader_ = static_cast<uint8_t>(c[1]) != 0;
        ack();
    });
}

QString Gen2Logger::modelName() const {
    // Only a VD header makes this logger "vd"; every other header reports "rb". A VD logger
    // carries 25 channels and any other 11.
    return ModelOfHeader(fullHeader()) == LoggerModel::VD ? QStringLiteral("vd") : QStringLiteral("rb");
}

int Gen2Logger::channelCount() const {
    return ModelOfHeader(fullHeader()) == LoggerModel::VD ? 25 : 11;
}

std::vector<Gen1Logger::HeaderBlock> Gen2Logger::headerBlocks() const {
    return {{0, 12}, {16, 15}, {32, 10}, {0, 0}, {64, 16}, {80, 12}, {96, 16}};
}

int Gen2Logger::selectedSector() const {
    // A selection of 0 means none has been made.
    return selected_ > 0 ? selected_ : const_cast<Gen2Logger*>(this)->memory().currentSector();
}

const QByteArray& Gen2Logger::readableMemory() {
    return memory().sector(selectedSector());
}

QByteArray& Gen2Logger::writableMemory() {
    return memory().sectorForWrite(selectedSector());
}

// The bootloader answers '*' and the programming tool takes the line from there; what the new firmware starts
// with is what the tool leaves: a logger without its name, configuration or notepads, recording afresh.
void Gen2Logger::enterBootloader() {
    ++bootloaderStarts_;
    // Byte 0 is zeroed and the 11 description bytes become spaces.
    byte(0) = 0;
    for (int i = 1; i <= 11; ++i)
        byte(i) = ' ';
    for (int n = 1; n <= memory().sectorCount(); ++n) {
        QByteArray& sector = memory().sectorForWrite(n);
        const int pads = link::NotepadAddress(fullHeader(), 0);
        // The 4 × 512 bytes from notepad 0 onward are erased to 0xFF in every sector.
        for (int i = 0; i < 4 * 512; ++i)
            sector[(pads + i) & 0xFFFF] = static_cast<char>(0xFF);
    }
    selected_ = 0;
    restartRecording();
    ack();
}

void Gen2Logger::setSector(const QByteArray& command) {
    const int n = static_cast<uint8_t>(command[1]);
    // A sector outside 1..sectorCount is answered with kSendAgain, and the selection stays as it
    // was.
    if (n < 1 || n > memory().sectorCount()) {
        reply(QByteArray(1, kSendAgain));
        return;
    }
    selected_ = n;
    ack();
}

void Gen2Logger::writeAdmin(const QByteArray& command) {
    const int start = Address(command, 1);
    const int count = RangeLength(start, Address(command, 3));
    for (int i = 0; i < count; ++i)
        admin_[(start + i) & 0xFFFF] = command[5 + i];
    ack();
}

void Gen2Logger::readAdmin(const QByteArray& command) {
    const int start = Address(command, 1);
    const int count = RangeLength(start, Address(command, 3));
    QByteArray reply = command.mid(1, 2);
    reply.reserve(count + 3);
    for (int i = 0; i < count; ++i)
        reply.append(admin_[(start + i) & 0xFFFF]);
    // As with memory reads, the reply echoes the start address ahead of the data.
    replyRecord(reply);
}

LoggerImage Gen2Logger::image() {
    LoggerImage image = Gen1Logger::image();
    // The admin notepad is not part of the generator, so it is added to the base snapshot here.
    image.admin = admin_;
    return image;
}

} // namespace tarvik::sim
