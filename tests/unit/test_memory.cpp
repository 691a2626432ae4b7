// Memory reads, the raw download text, downloads, backloads and notepads against a scripted logger
// that serves its memory through an in-memory port.
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/InMemoryPort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

using namespace tarvik::link;
using tarvik::platform::InMemoryPort;

namespace {

// A logger with a 64 KB memory space whose first 160 bytes are its header.
class MemoryLogger {
public:
    // Sixty-four kilobytes, all zero until a test fills them; Header() takes the first 160 bytes
    // as the header, and memory reads wrap at the end through the 0xFFFF mask in Answer.
    QByteArray memory = QByteArray(65536, '\0');
    // Every complete command in the order it arrived, parity byte included; tests count, inspect
    // or clear it between steps.
    std::vector<QByteArray> commands;
    QByteArray stray;                              // sent before every memory reply
    // Feed frames a 0xD1 command as 6 + adminBlock bytes, so this must match the block size the
    // link writes with, or every later command is split in the wrong place.
    int adminBlock = 16;                           // length of admin write data
    // FailedDownloadLeavesAConsistentPartialText counts reads here and switches on the stray bytes
    // from the fourth one.
    std::function<void()> onRead;                  // called before a memory read is answered
    std::function<void(int, QByteArray&)> garble;  // may change the bytes of the n-th memory reply (from 1)

    // Must run before the link first writes, since bytes that arrive earlier reach no Feed and get
    // no answer.
    void Attach(InMemoryPort& end) {
        port_ = &end;
        end.SetOnReceive([this](const QByteArray& b) { Feed(b); });
    }
    // Puts the code in header byte 31 and the start and stop pointers big-endian in bytes 44-47;
    // for example start 30000 = 0x7530 writes 0x75 then 0x30.
    void SetPointers(int maxRamCode, int start, int stop) {
        memory[31] = static_cast<char>(maxRamCode);
        memory[44] = static_cast<char>(start >> 8);
        memory[45] = static_cast<char>(start & 0xFF);
        memory[46] = static_cast<char>(stop >> 8);
        memory[47] = static_cast<char>(stop & 0xFF);
    }
    // A snapshot: later changes to memory do not reach a header already taken, so tests call this
    // again after moving the pointers.
    TLoggerHeader Header() const {
        TLoggerHeader h{};
        std::memcpy(h.data(), memory.constData(), 160);
        return h;
    }

private:
    // Numbers memory replies from 1 across the whole test, and counts them only while garble is
    // set.
    int memoryReplies_ = 0;
    // Commands carry no length field, so the first byte alone decides how many bytes to wait for;
    // a memory read is six bytes (code, start, end, parity) and any code not listed is taken as
    // two.
    int LengthOf(uint8_t c) const {
        switch (c) {
            case 0xC4:
            case 0xD2:
                return 6;
            case 0xC7:
            case 0xC8:
                return 19;
            case 0xD1:
                return 6 + adminBlock;
            case 0xD0:
            case 0xC9:
                return 3;
            default:
                return 2;
        }
    }
    // The port may deliver part of a command, or several at once, so bytes collect in pending_
    // until the length LengthOf expects has arrived; a partial command stays queued for the next
    // call.
    void Feed(const QByteArray& bytes) {
        pending_.append(bytes);
        while (!pending_.isEmpty()) {
            const int n = LengthOf(static_cast<uint8_t>(pending_[0]));
            if (pending_.size() < n) return;
            const QByteArray cmd = pending_.left(n);
            pending_.remove(0, n);
            commands.push_back(cmd);
            Answer(cmd);
        }
    }
    // Both header requests return 80 header bytes with parity, 0xC2 from offset 0 and 0xC5 from
    // offset 80; memory reads echo the start address and then the bytes; any other command is
    // acknowledged with a single '*'.
    void Answer(const QByteArray& cmd) {
        const auto c = static_cast<uint8_t>(cmd[0]);
        // Reads a big-endian 16-bit field, so u16(1) is the start address and u16(3) the end
        // address.
        auto u16 = [&](int at) { return (static_cast<uint8_t>(cmd[at]) << 8) | static_cast<uint8_t>(cmd[at + 1]); };
        if (c == 0xC2 || c == 0xC5) {
            port_->Write(TLoggerHWInterface::WithParity(memory.mid(c == 0xC2 ? 0 : 80, 80)));
        } else if (c == 0xC4 || c == 0xD2) {
            if (onRead) onRead();
            const int s = u16(1);
            int e = u16(3);
            // An end at or below the start means the range wraps: 0xFFF0 to 0x0010 gives e =
            // 0x10010 and 32 bytes, 0xFFF0-0xFFFF then 0x0000-0x000F; an end equal to the start
            // reads all 64 KB.
            if (e <= s) e += 65536;
            QByteArray reply = cmd.mid(1, 2);
            for (int a = s; a < e; ++a) reply.append(memory[a & 0xFFFF]);
            QByteArray wire = TLoggerHWInterface::WithParity(reply);
            // Runs after the parity is added, so a change here reaches the link as line noise that
            // parity may or may not expose.
            if (garble) garble(++memoryReplies_, wire);
            // The stray bytes come before the whole reply, so the link has to find the reply
            // behind them.
            port_->Write(stray + wire);
        } else {
            port_->Write("*");
        }
    }
    InMemoryPort* port_ = nullptr;
    QByteArray pending_;
};

// Each test gets a linked pair of ports, the scripted logger on one end and the interface under
// test on the other, configured the same way in SetUp.
class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = InMemoryPort::CreatePair();
        linkEnd = std::move(pair.first);
        loggerEnd = std::move(pair.second);
        logger.Attach(*loggerEnd);
        link.SetPort(linkEnd.get());
        link.Initialize();
        link.SetMaxXORRetries(2);
        link.SetGlobalCOMTimeOut(1);
        link.SetGeneration(2);
    }
    // Fills [from, to) of the logger memory with a recognisable pattern whose records start with stamps.
    void Fill(int from, int to) {
        // Bit 7 is always clear in this pattern (a = 10 gives 135 & 0x7F = 7), so no filled byte
        // looks like a stamp byte; the tests set bit 7 themselves where the oldest record needs a
        // stamp.
        for (int a = from; a < to; ++a) logger.memory[a] = static_cast<char>((a * 13 + 5) & 0x7F);
    }
    QByteArray Memory(int from, int to) const { return logger.memory.mid(from, to - from); }
    static QByteArray DataOf(const QStringList& raw) {
        QByteArray d;
        for (int i = 1; i < raw.size(); ++i) d.append(QByteArray::fromHex(raw[i].toLatin1()));
        return d;
    }

    std::unique_ptr<InMemoryPort> linkEnd, loggerEnd;
    MemoryLogger logger;
    TLoggerHWInterface link;
};

}  // namespace

// The read crosses the end of memory and sits behind two stray bytes, and it must still go out as
// a single command with the caller's own addresses.
TEST_F(MemoryTest, BlockAcrossTheAddressWrapAndAfterStrayBytes) {
    Fill(0, 65536);
    logger.stray = QByteArray::fromHex("0102");
    QByteArray data;
    EXPECT_EQ(link.ReadMemBlock(0xFFF0, 0x0010, data), crOK);
    EXPECT_EQ(data, Memory(0xFFF0, 0x10000) + Memory(0, 0x10));
    EXPECT_EQ(logger.commands.back(), TLoggerHWInterface::WithParity(QByteArray::fromHex("C4FFF00010")));
}

// The echoed start address begins with 0x2A, the same byte as the '*' other commands get, so the
// link must not mistake it for a bare acknowledgement; the second read shows the link is still in
// step afterwards.
TEST_F(MemoryTest, StartAddressThatLooksLikeAStarIsReadWholly) {
    Fill(0, 65536);
    QByteArray data;
    EXPECT_EQ(link.ReadMemBlock(0x2A00, 0x2A40, data), crOK);
    EXPECT_EQ(data, Memory(0x2A00, 0x2A40));
    EXPECT_EQ(link.ReadMemBlock(0x3F00, 0x3F40, data), crOK);
}

// A range with no bytes is rejected before any command reaches the logger.
TEST_F(MemoryTest, EmptyRangeIsRefusedWithoutTalking) {
    QByteArray data;
    EXPECT_EQ(link.ReadMemory(160, 160, data), crInvalidAddress);
    EXPECT_TRUE(logger.commands.empty());
}

TEST_F(MemoryTest, RawTextLayout) {
    struct Case {
        int bytes;
        QStringList tail;  // the lines after the full data lines
    };
    const QString f128(128, 'F');
    // 100 bytes give one full line, a line of 36 "5A" plus 56 'F', and the closing line of 'F';
    // 128 bytes give two full lines and then a line of only 'F' as well; 0 bytes give just the two
    // 'F' lines, so there are always 1 + full + 2 lines.
    for (const Case& c : {Case{100, {}}, Case{128, {}}, Case{0, {}}}) {
        SCOPED_TRACE(c.bytes);
        QByteArray data(c.bytes, '\x5A');
        QStringList raw{"HEADER"};
        AppendRawDataLines(raw, data);
        const int full = c.bytes / 64;
        ASSERT_EQ(raw.size(), 1 + full + 2);
        // Turns 128 'A' into 64 copies of "5A", a full 64-byte line.
        for (int i = 1; i <= full; ++i) EXPECT_EQ(raw[i], QString(128, 'A').replace("AA", "5A"));
        const int rest = c.bytes % 64;
        EXPECT_EQ(raw[full + 1], QString("5A").repeated(rest) + QString(128 - 2 * rest, 'F'));
        EXPECT_EQ(raw.back(), f128);
    }
}

TEST_F(MemoryTest, CompleteDownloadPlainAndWrapped) {
    struct Case {
        const char* name;
        int start, stop;
    };
    // "wrapped" reads from 30000 to the end of the 32 KB and then from 160 to 700; "stop at 160"
    // wraps with nothing after the header.
    for (const Case& c : {Case{"plain", 160, 1000}, Case{"wrapped", 30000, 700}, Case{"stop at 160", 20000, 160}}) {
        SCOPED_TRACE(c.name);
        logger.SetPointers(0x7F, c.start, c.stop);  // 32 KB
        Fill(160, 32768);
        // Sets bit 7 in the five bytes at the start pointer so that the oldest record begins with
        // what the link accepts as a stamp; the test below shows a wrapped download without it
        // times out.
        for (int i = 0; i < 5; ++i) logger.memory[c.start + i] = static_cast<char>(0x80 | i);  // oldest stamp
        QStringList raw;
        link.SetPacketSize(64);
        ASSERT_EQ(link.DownloadLogger(raw, logger.Header()), crOK);
        const QByteArray expected = c.start < c.stop
                                        ? Memory(c.start, c.stop)
                                        : Memory(c.start, 32768) + Memory(160, c.stop == 160 ? 160 : c.stop);
        // The last data lines are padded, so only the expected number of leading bytes is
        // compared.
        EXPECT_EQ(DataOf(raw).left(expected.size()), expected);
        EXPECT_EQ(raw[0], HexLineOfHeader(logger.Header()));
    }
}

TEST_F(MemoryTest, WrappedMemoryWithoutAStampAtTheOldestRecordTimesOut) {
    // A stamp has bit 7 set in all five of its first bytes; four of five is a record read mid-write.
    for (int marked : {0, 4}) {
        SCOPED_TRACE(marked);
        // Cleared for each case so the count of header reads below covers only this download.
        logger.commands.clear();
        logger.SetPointers(0x7F, 30000, 700);
        Fill(160, 32768);
        for (int i = 0; i < marked; ++i) logger.memory[30000 + i] = static_cast<char>(logger.memory[30000 + i] | 0x80);
        QStringList raw;
        EXPECT_EQ(link.DownloadLogger(raw, logger.Header()), crTimedOut);
        int headerReads = 0;
        // 0xC2 is the request for the first half of the header, counted once for each fresh header
        // read.
        for (const auto& c : logger.commands) headerReads += static_cast<uint8_t>(c[0]) == 0xC2;
        EXPECT_EQ(headerReads, 9);  // the first check uses the header given; nine fresh reads follow
    }
}

TEST_F(MemoryTest, FailedDownloadLeavesAConsistentPartialText) {
    logger.SetPointers(0x7F, 160, 2000);
    Fill(160, 2000);
    int reads = 0;
    logger.onRead = [&] {
        // The stray bytes are never cleared afterwards, so the fourth read and every retry of it
        // fail.
        if (++reads == 4) logger.stray = QByteArray(600, '\x11');  // garble everything from the fourth block on
    };
    link.SetPacketSize(64);
    QStringList raw;
    EXPECT_NE(link.DownloadLogger(raw, logger.Header()), crOK);
    TLoggerHeader h{};
    ConvertFirstLineOfRawFileToHeader(raw[0], h);
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(h);
    // The text that is returned is cut to the three blocks that were read: its header's stop
    // pointer becomes 160 + 192 = 352, which lets the partial text be used like a complete one.
    EXPECT_EQ(d.MemStopPointer, 160 + 3 * 64);
    EXPECT_EQ(DataOf(raw).left(3 * 64), Memory(160, 160 + 3 * 64));
    // 192 bytes are three full lines, so the layout adds a line of padding only and the closing
    // line: 1 + 3 + 2.
    EXPECT_EQ(raw.size(), 1 + 3 + 2);
}

TEST_F(MemoryTest, NoisyLineShrinksBlocksAndConfirmsWhatParityMisses) {
    logger.SetPointers(0x7F, 160, 160 + 4096);
    Fill(160, 160 + 4096);
    logger.garble = [](int n, QByteArray& wire) {
        // The first block carries two flips of the same bit, which parity cannot see; the third block's
        // replies each carry one that it can, until the block is read shorter.
        if (n == 1) {
            // Both flips hit the same bit in two bytes, which cancels out in a parity check, so
            // the download must find this error in some other way than parity.
            wire[10] = static_cast<char>(wire[10] ^ 0x04);
            wire[300] = static_cast<char>(wire[300] ^ 0x04);
        }
        // Replies three to five each carry one flip that parity catches; the block is retried at
        // 512 bytes and then read in halves until it comes through.
        if (n >= 3 && n <= 5) wire[40] = static_cast<char>(wire[40] ^ 0x10);
    };
    link.SetPacketSize(512);
    QStringList raw;
    ASSERT_EQ(link.DownloadLogger(raw, logger.Header()), crOK) << link.DownloadErrorText().toStdString();
    EXPECT_EQ(DataOf(raw).left(4096), Memory(160, 160 + 4096));
    std::set<int> sizes;
    // Each read's size is its end address (bytes 3-4) minus its start address (bytes 1-2).
    for (const auto& c : logger.commands)
        if (static_cast<uint8_t>(c[0]) == 0xC4)
            sizes.insert(((static_cast<uint8_t>(c[3]) << 8 | static_cast<uint8_t>(c[4])) -
                          (static_cast<uint8_t>(c[1]) << 8 | static_cast<uint8_t>(c[2]))));
    EXPECT_TRUE(sizes.count(256)) << "the failing block is read in halves";
    EXPECT_TRUE(sizes.count(512)) << "and the reads grow back afterwards";
}

// The first download covers 160-1000; the backload must add only what follows, check it against
// the earlier text, and match a fresh download line for line.
TEST_F(MemoryTest, BackloadExtendsOrRefuses) {
    logger.SetPointers(0x7F, 160, 1000);
    Fill(160, 32768);
    QStringList first;
    link.SetPacketSize(64);
    ASSERT_EQ(link.DownloadLogger(first, logger.Header()), crOK);

    // More was recorded: the backload equals a fresh complete download.
    logger.SetPointers(0x7F, 160, 3000);
    QStringList backload, fresh;
    ASSERT_EQ(link.BackloadLogger(backload, first, logger.Header()), crOK);
    ASSERT_EQ(link.DownloadLogger(fresh, logger.Header()), crOK);
    EXPECT_EQ(backload, fresh);

    // A changed tail, and a logger restarted since.
    QStringList out;
    // Byte 995 lies in the previous download's last partial line, which the backload reads again
    // and compares, so the change must be found and nothing returned.
    logger.memory[995] = static_cast<char>(logger.memory[995] ^ 0x01);
    EXPECT_EQ(link.BackloadLogger(out, first, logger.Header()), crDataMisMatch);
    EXPECT_TRUE(out.isEmpty());
    // Restored so that only the stop pointer, now below the previous 1000, decides the reset
    // result.
    logger.memory[995] = static_cast<char>(logger.memory[995] ^ 0x01);
    logger.SetPointers(0x7F, 160, 500);
    EXPECT_EQ(link.BackloadLogger(out, first, logger.Header()), crMemoreyReset);
}

TEST_F(MemoryTest, BackloadWhosePreviousLastLineStraddlesTheWrap) {
    // The previous download ended ten bytes after the memory wrapped, so its last partial line begins in the
    // last bytes before the end of memory.
    Fill(160, 32768);
    // The oldest record at 1000 gets a stamp so the wrapped download can begin there.
    for (int i = 0; i < 5; ++i) logger.memory[1000 + i] = static_cast<char>(logger.memory[1000 + i] | 0x80);
    logger.SetPointers(0x7F, 1000, 170);
    link.SetPacketSize(64);
    QStringList first;
    ASSERT_EQ(link.DownloadLogger(first, logger.Header()), crOK);
    // The first download holds 32768 - 1000 + 10 = 31778 bytes; at 64 bytes per line, the layout
    // RawTextLayout checks, 31778 % 64 = 34, so the partial line starts 24 bytes before the end of
    // memory.
    const int tailBytes = (32768 - 1000 + 10) % kRawBytesPerLine;
    ASSERT_GT(tailBytes, 10) << "the tail must begin before the wrap";

    logger.SetPointers(0x7F, 1000, 400);
    QStringList backload, fresh;
    ASSERT_EQ(link.BackloadLogger(backload, first, logger.Header()), crOK) << link.DownloadErrorText().toStdString();
    ASSERT_EQ(link.DownloadLogger(fresh, logger.Header()), crOK);
    EXPECT_EQ(backload, fresh);
}

TEST_F(MemoryTest, NotepadPlacementAndWriteBlocks) {
    struct Case {
        int code, number, address;
    };
    // Code 0x7F places pad 0 at 32768 and pad 1 512 bytes later at 33280; code 0xFF puts pad 0 at
    // address 0.
    for (const Case& c : {Case{0x7F, 0, 32768}, Case{0x7F, 1, 33280}, Case{0xFF, 0, 0}}) {
        TLoggerHeader h{};
        h[31] = static_cast<uint8_t>(c.code);
        EXPECT_EQ(NotepadAddress(h, c.number), c.address);
    }
    TLoggerNotepad pad{};
    for (int i = 0; i < 512; ++i) pad[i] = static_cast<uint8_t>(i);
    // The 512-byte pad goes out as 32 commands of 16 data bytes each (19 bytes with code, two
    // field bytes and parity): the first 16 with 0xC7, the rest with 0xC8.
    ASSERT_EQ(link.WriteNotepad(0, pad), crOK);
    ASSERT_EQ(logger.commands.size(), 32u);
    for (int k = 0; k < 32; ++k) {
        const QByteArray& cmd = logger.commands[k];
        EXPECT_EQ(static_cast<uint8_t>(cmd[0]), k < 16 ? 0xC7 : 0xC8);
        EXPECT_EQ(static_cast<uint8_t>(cmd[1]), k % 16);
        EXPECT_EQ(static_cast<uint8_t>(cmd[2]), static_cast<uint8_t>(16 * k));
    }
    logger.commands.clear();
    ASSERT_EQ(link.WriteNotepad(2, pad), crOK);
    // For pad 2 the second byte runs from 64 in the first command to 95 in the last.
    EXPECT_EQ(static_cast<uint8_t>(logger.commands[0][1]), 64);
    EXPECT_EQ(static_cast<uint8_t>(logger.commands[31][1]), 95);

    // Reading goes through memory reads of the notepad's addresses.
    logger.SetPointers(0x7F, 160, 160);
    Fill(32768, 33280);
    TLoggerNotepad read{};
    ASSERT_EQ(link.ReadNotepad(0, read, logger.Header()), crOK);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(read.data()), 512), Memory(32768, 33280));
}

TEST_F(MemoryTest, AdminNotepadBlocks) {
    link.SetAdminNotepadWriteBlockSize(16);
    // 20 bytes make two 16-byte blocks; the second covers 0x0010-0x0020 and holds the last four
    // 'a' followed by twelve 0xFF.
    ASSERT_EQ(link.WriteAdminNotepad(QByteArray(20, 'a')), crOK);
    ASSERT_EQ(logger.commands.size(), 2u);
    EXPECT_EQ(logger.commands[1].mid(0, 5), QByteArray::fromHex("D100100020"));
    EXPECT_EQ(logger.commands[1].mid(5, 16), QByteArray(4, 'a') + QByteArray(12, '\xFF'));
    logger.commands.clear();
    // Even empty text writes one block, all 0xFF.
    ASSERT_EQ(link.WriteAdminNotepad(QByteArray()), crOK);
    EXPECT_EQ(logger.commands[0].mid(5, 16), QByteArray(16, '\xFF'));
    logger.commands.clear();
    // The log goes into the block at 0xFFF0 in reverse, so "123" ends the block as "321" behind
    // thirteen 0xFF.
    ASSERT_EQ(link.WriteAdminNotepadLog("123"), crOK);
    ASSERT_EQ(logger.commands.size(), 1u);
    EXPECT_EQ(logger.commands[0].left(5), QByteArray::fromHex("D1FFF00000"));
    EXPECT_EQ(logger.commands[0].mid(5, 16), QByteArray(13, '\xFF') + "321");

    // Reads stop at the first 0xFF, also in the middle of a block; the log reads downwards.
    link.SetAdminNotepadReadBlockSize(16);
    logger.memory.fill('\xFF');
    logger.memory.replace(0, 20, QByteArray(20, 't'));
    logger.memory.replace(65533, 3, "cba");
    QByteArray text, log;
    // The text stops at the first 0xFF after the 20 't', four bytes into the second block.
    ASSERT_EQ(link.ReadAdminNotepad(text), crOK);
    EXPECT_EQ(text, QByteArray(20, 't'));
    // The log reads down from 65535, so the bytes 'c','b','a' at 65533-65535 come back as "abc".
    ASSERT_EQ(link.ReadAdminNotepadLog(log), crOK);
    EXPECT_EQ(log, "abc");
}

// An empty string gives 0, case does not matter, and a non-hex digit throws std::invalid_argument.
TEST(HexToInt, DigitsAndErrors) {
    EXPECT_EQ(HexToInt(""), 0);
    EXPECT_EQ(HexToInt("fF"), 255);
    EXPECT_EQ(HexToInt("A0b1"), 0xA0B1);
    EXPECT_THROW(HexToInt("0G"), std::invalid_argument);
    TLoggerHeader h{};
    // 160 hex digits fill bytes 0-79 and leave the rest of the header at zero.
    ConvertFirstLineOfRawFileToHeader(QString("AB").repeated(80), h);
    EXPECT_EQ(h[79], 0xAB);
    EXPECT_EQ(h[80], 0);
}
