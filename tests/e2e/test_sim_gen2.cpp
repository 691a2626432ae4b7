// tarvik-sim's recorded memory, sectors, notepads and admin notepad, driven through the real link on a real
// pseudo-terminal, and its image, raw and truth files.
#include "MemoryGenerator.h"
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/SerialPort.h"
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik::link;
using tarvik::test::SimProcess;

namespace {

// The link on the simulator's pty, set up as a direct connection of that generation.
struct Link {
    // Opens the simulator's pty at 115200 baud and records the outcome in `open` instead of
    // failing, so each test asserts it itself. The link gets only a raw pointer to the port.
    // Because `port` is declared before `link`, the link is destroyed first.
    explicit Link(const SimProcess& sim, int generation) {
        port = std::make_unique<tarvik::platform::SerialPort>(sim.address(), 115200);
        QString why;
        open = port->Open(&why) == tarvik::platform::PortOpenStatus::Ok;
        link.SetPort(port.get());
        // Initialize comes before the generation and its default direct-connection settings. The
        // 512-byte packet size is set last, after those settings.
        link.Initialize();
        link.SetGeneration(generation);
        ApplyLinkSettings(link, DefaultLinkSettings(ConnectionKind::Direct, generation));
        link.SetPacketSize(512);
    }
    // A failed read is a non-fatal expectation and returns a zeroed header, so the test goes on
    // and reports any later mismatches too.
    TLoggerHeader header() {
        TLoggerHeader h{};
        EXPECT_EQ(link.QKReadLoggerHeader(h), crOK);
        return h;
    }
    // Reads from start to stop through the link. As with header(), a failed read is a non-fatal
    // expectation.
    QByteArray memory(int start, int stop) {
        QByteArray data;
        EXPECT_EQ(link.ReadMemory(start, stop, data), crOK);
        return data;
    }
    // Owned here; the link holds only the pointer passed to SetPort.
    std::unique_ptr<tarvik::platform::SerialPort> port;
    TLoggerHWInterface link;
    // Stays false when the port did not open; the link is still set up in that case.
    bool open = false;
};

// Returns the whole file as Latin-1 text. A file that cannot be opened gives an empty string,
// which then fails the caller's comparison instead of raising an error.
QString Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

// Splits on CRLF and drops empty parts, so "a\r\nb\r\n" gives {"a", "b"} with no empty last line.
QStringList RawLines(const QString& path) {
    return Read(path).split("\r\n", Qt::SkipEmptyParts);
}

// Starts at index 1, which leaves out the first line, and joins the hex-decoded bytes of every
// later line. In the raw file test the first line has 320 hex digits, which decode to 160 bytes.
QByteArray DataOfRaw(const QStringList& raw) {
    QByteArray data;
    for (qsizetype i = 1; i < raw.size(); ++i)
        data += QByteArray::fromHex(raw[i].toLatin1());
    return data;
}

// Most tests append this after their model arguments, so those runs share the record count, start,
// clock and seed.
const QStringList kRecording = {"--records",           "300",    "--start", "2024-05-01T06:00:00", "--clock",
                                "2024-05-04T12:00:00", "--seed", "3"};

// For each model, starts a simulator, reads the header over generation 2 and checks each decoded
// field against the case.
TEST(SimGen2, HeaderDecodesToModelSectorsAndVersions) {
    struct Case {
        QStringList args;
        bool vd;
        int sectors, major, minor, release;
    };
    // The rb case gives no sectors and only a two-part firmware, so it expects one sector and
    // release 0.
    const Case cases[] = {
        {{"--model", "vd", "--sectors", "64", "--firmware", "4.2.17"}, true, 64, 4, 2, 17},
        {{"--model", "rb", "--firmware", "3.9"}, false, 1, 3, 9, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        SimProcess sim(QStringList{"--pty"} + c.args + kRecording);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        Link l(sim, 2);
        ASSERT_TRUE(l.open);
        const TDecodedLoggerHeader d = QKDecodeLoggerHeader(l.header());
        EXPECT_EQ(d.IsVDLogger, c.vd);
        EXPECT_EQ(d.IsRBLogger, !c.vd);
        EXPECT_EQ(d.TotalSectors, c.sectors);
        EXPECT_EQ(d.StartSector, 1);
        EXPECT_EQ(d.CurrentSector, 1);
        EXPECT_EQ(d.MajorVersion, c.major);
        EXPECT_EQ(d.MinorVersion, c.minor);
        EXPECT_EQ(d.ReleaseVersion, c.release);
        // These three values are the same for both cases.
        EXPECT_EQ(d.MaxRAM, 63488);
        EXPECT_EQ(d.SampleRate, (TKanoTimeReading{0, 15, 0}));
        EXPECT_EQ(d.MemStartPointer, 160);
        // 300 is the record count from kRecording. The bound is 160 + 300 * 50 = 15160 for vd and
        // 160 + 300 * 22 = 6760 for rb.
        EXPECT_GT(d.MemStopPointer, 160 + 300 * (c.vd ? 50 : 22));
    }
}

// A complete download equals what the simulator saved as its raw text, for plain and wrapped memory of
// both generations.
TEST(SimGen2, CompleteDownloadEqualsTheSavedRawText) {
    // Three memories: vd with channels and options, rb with a wrapped 4096-byte memory, and
    // gen1-mux with a wrapped 8192-byte one.
    const QStringList cases[] = {
        {"--model", "vd", "--channels", "1-6", "--min-max-avg", "--power-cuts", "2"},
        {"--model", "rb", "--memory-size", "4096", "--wrap", "--mode", "exception", "--record-interval",
         "00:01:00"},
        {"--model", "gen1-mux", "--memory-size", "8192", "--wrap"},
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(' ').toStdString());
        // Removed, together with the raw file, at the end of each iteration.
        QTemporaryDir dir;
        const QString rawFile = dir.filePath("sim.raw");
        SimProcess sim(QStringList{"--pty", "--save-raw", rawFile} + args + kRecording);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        // Only gen1-mux is driven as generation 1; the other two models use generation 2.
        const bool gen2 = !args.contains("gen1-mux");
        Link l(sim, gen2 ? 2 : 1);
        ASSERT_TRUE(l.open);
        const TLoggerHeader h = l.header();
        QStringList raw;
        // The download starts from the header just read. On failure the link's own error text is
        // printed.
        ASSERT_EQ(l.link.DownloadLogger(raw, h), crOK) << l.link.DownloadErrorText().toStdString();
        // The raw file goes through RawLines, so a trailing CRLF in it adds no empty line to the
        // comparison.
        EXPECT_EQ(raw, RawLines(rawFile));
        const auto d = QKDecodeLoggerHeader(h);
        // With --wrap the stop pointer lies below the start pointer, which shows the recording
        // went round the end of memory.
        if (args.contains("--wrap")) {
            EXPECT_LT(d.MemStopPointer, d.MemStartPointer);
        }
    }
}

TEST(SimGen2, MemoryReadsEchoTheAddressAndWrapPast65535) {
    SimProcess sim(QStringList{"--pty", "--model", "vd"} + kRecording);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    const TLoggerHeader h = l.header();
    // Addresses 0-159 are the header; a block may wrap past 65535 (notepad 2 of a 63488-byte memory
    // ends at 65024, so FFF0-0010 reads erased bytes, then the header).
    EXPECT_EQ(l.memory(0, 160), QByteArray(reinterpret_cast<const char*>(h.data()), 160).left(160));
    QByteArray block;
    // 0xFFF0 to 0x0010 spans 16 addresses before the wrap and 16 after it. The block therefore
    // holds 32 bytes: 16 erased 0xFF bytes, then the header's first 16.
    ASSERT_EQ(l.link.ReadMemBlock(0xFFF0, 0x0010, block), crOK);
    EXPECT_EQ(block.left(16), QByteArray(16, static_cast<char>(0xFF)));
    EXPECT_EQ(block.mid(16), QByteArray(reinterpret_cast<const char*>(h.data()), 16));
    // A bad parity byte is answered with '?', every try, until the link gives up.
    l.link.SetMaxXORRetries(1);
    EXPECT_NE(l.link.ReadMemBlockWithBadParity(160, 200, block), crOK);
}

TEST(SimGen2, SectorsSelectEachSectorsOwnHeaderCopy) {
    // Four sectors share 2048 bytes and fill up with 600 records, so recording has moved on to
    // sector 3.
    SimProcess sim({"--pty", "--model", "vd", "--sectors", "4", "--memory-size", "2048", "--records", "600",
                    "--start", "2024-05-01T00:00:00", "--channels", "1-4"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    const auto live = QKDecodeLoggerHeader(l.header());
    // The loop below depends on sectors 1 to 3 holding data.
    ASSERT_EQ(live.CurrentSector, 3);
    for (int n = 1; n <= 3; ++n) {
        // Selecting a sector makes the flash header read and the memory read below refer to that
        // sector.
        ASSERT_EQ(l.link.SetSector(n), crOK);
        TLoggerHeader copy{};
        ASSERT_EQ(l.link.QKReadLoggerHeaderFromFlash(copy), crOK);
        const auto d = QKDecodeLoggerHeader(copy);
        // Each copy names its own sector, and each starts its data at 160.
        EXPECT_EQ(d.CurrentSector, n);
        EXPECT_EQ(d.MemStartPointer, 160);
        const QByteArray first = l.memory(160, 166);
        // 152 is 128 + 24; this is the first of the six bytes read at 160.
        EXPECT_EQ(static_cast<uint8_t>(first[0]), 128 + 24) << "each sector starts with a six-byte stamp";
        // Only the current sector's copy is required to match the live header's stop pointer.
        if (n == 3) {
            EXPECT_EQ(d.MemStopPointer, live.MemStopPointer);
        }
    }
    // The simulator has four sectors, so 9 is out of range and the call must not return crOK.
    EXPECT_NE(l.link.SetSector(9), crOK) << "a sector the logger does not have is refused";
}

TEST(SimGen2, NotepadWrittenThenReadThroughMemory) {
    // gen1 is driven as generation 1 and vd as generation 2.
    for (const char* model : {"gen1", "vd"}) {
        SCOPED_TRACE(model);
        SimProcess sim(QStringList{"--pty", "--model", model} + kRecording);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        const int generation = QString(model) == "gen1" ? 1 : 2;
        Link l(sim, generation);
        ASSERT_TRUE(l.open);
        // Read once, before any write, and reused for every ReadNotepad below, including the one
        // after the restart.
        const TLoggerHeader h = l.header();
        for (int n : {0, 1}) {
            if (generation == 1 && n == 1)
                continue; // one notepad fits after a first-generation memory
            TLoggerNotepad written{};
            // Letters A to Z, shifted by 7 per notepad. Notepad 0 starts with 'A' and notepad 1
            // with 'H', and index 26 of notepad 0 is 'A' again.
            for (int i = 0; i < 512; ++i)
                written[static_cast<std::size_t>(i)] = static_cast<uint8_t>('A' + (i + 7 * n) % 26);
            // Each notepad is written and read straight back, so a mismatch names the notepad that
            // failed.
            ASSERT_EQ(l.link.WriteNotepad(n, written), crOK);
            TLoggerNotepad read{};
            ASSERT_EQ(l.link.ReadNotepad(n, read, h), crOK);
            EXPECT_EQ(read, written) << "notepad " << n;
        }
        EXPECT_EQ(l.link.CopyNotepadToNVFlashOnCPU(), crOK);
        // A restart starts a new recording and keeps the notepad.
        ASSERT_EQ(l.link.Restart(), crOK);
        TLoggerNotepad kept{};
        ASSERT_EQ(l.link.ReadNotepad(0, kept, h), crOK);
        // 'A' is the first byte of notepad 0's pattern, so this shows the notepad survived
        // Restart.
        EXPECT_EQ(kept[0], 'A');
        // The recorded data are untouched.
        const auto d = QKDecodeLoggerHeader(l.header());
        // Reads a fresh header after Restart and checks only the top bit of the first byte at its
        // start pointer.
        EXPECT_EQ(static_cast<uint8_t>(l.memory(d.MemStartPointer, d.MemStartPointer + 1)[0]) & 0x80, 0x80);
    }
}

TEST(SimGen2, AdminNotepadTextAndLog) {
    SimProcess sim(QStringList{"--pty", "--model", "rb"} + kRecording);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    // The block sizes set on the link for writing and for reading, plus the text and log to
    // round-trip.
    struct Case {
        int writeBlock, readBlock;
        QByteArray text, log;
    };
    // The second case writes in 64-byte blocks but reads in 256-byte ones. Its text is 300 bytes,
    // four full 64-byte blocks plus 44, and its log is empty.
    const Case cases[] = {
        {16, 16, "site moved 2 m north\n", "2024-05-01 battery\n2024-05-02 sensor 3\n"},
        {64, 256, QByteArray(300, 'x'), QByteArray()},
    };
    for (const Case& c : cases) {
        // These sizes stay set on the link into the following case.
        l.link.SetAdminNotepadWriteBlockSize(c.writeBlock);
        l.link.SetAdminNotepadReadBlockSize(c.readBlock);
        // Clearing first keeps the first case's text out of the second case's reads.
        ASSERT_EQ(l.link.ClearAdminNotepad(), crOK);
        ASSERT_EQ(l.link.WriteAdminNotepad(c.text), crOK);
        ASSERT_EQ(l.link.WriteAdminNotepadLog(c.log), crOK);
        QByteArray text, log;
        ASSERT_EQ(l.link.ReadAdminNotepad(text), crOK);
        ASSERT_EQ(l.link.ReadAdminNotepadLog(log), crOK);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(log, c.log);
    }
    // After a final clear the text reads back empty.
    ASSERT_EQ(l.link.ClearAdminNotepad(), crOK);
    QByteArray text;
    ASSERT_EQ(l.link.ReadAdminNotepad(text), crOK);
    EXPECT_TRUE(text.isEmpty());
}

TEST(SimGen2, DatWriteShowsInTheHeaderAndRestartEmptiesTheMemory) {
    SimProcess sim(QStringList{"--pty", "--model", "vd"} + kRecording);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    TLoggerHeader h = l.header();
    int number = 0;
    QString description;
    QStringList dat;
    // Yields the unit number, the description and 64 dat entries from the live header. The indexes
    // changed below are positions in that list.
    ASSERT_TRUE(QKExtractDatFile(h, number, description, dat));
    ASSERT_EQ(dat.size(), 64);
    dat[3] = "5";  // 00:05:00
    dat[32] = "1"; // minimum delay 300
    dat[33] = "44";
    dat[55] = "3"; // analog channels 9 and 10 only, above 8
    // Writes the edited entries with a new unit number and description, then reads a fresh header
    // to see them.
    ASSERT_EQ(l.link.QKWriteLogger(77, "BOREHOLE 12", dat), crOK);
    const auto d = QKDecodeLoggerHeader(l.header());
    EXPECT_EQ(d.UnitNumber, 77);
    EXPECT_EQ(d.UnitDescription, "BOREHOLE 12");
    // Matches the 5 written to entry 3.
    EXPECT_EQ(d.SampleRate, (TKanoTimeReading{0, 5, 0}));
    EXPECT_EQ(d.MinDelay, 300);
    // Entry 55 switched on channels 9 and 10 only, so 9 is active and 11 is not.
    EXPECT_TRUE(d.AnalogActive[9]);
    EXPECT_FALSE(d.AnalogActive[11]);

    ASSERT_EQ(l.link.Restart(), crOK);
    const auto r = QKDecodeLoggerHeader(l.header());
    EXPECT_EQ(r.MemStartPointer, 160);
    // 166 is the start 160 plus the six-byte start stamp.
    EXPECT_EQ(r.MemStopPointer, 166) << "a fresh memory holds only its start stamp";
}

TEST(SimGen2, ImageRoundTripKeepsTheStateAfterCommands) {
    QTemporaryDir dir;
    const QString first = dir.filePath("first.img"), second = dir.filePath("second.img");
    QByteArray log = "checked 2024-05-04\n";
    {
        SimProcess sim(QStringList{"--pty", "--model", "vd", "--sectors", "3", "--save-image", first} +
                       kRecording);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        Link l(sim, 2);
        ASSERT_TRUE(l.open);
        // The log is written in 16-byte blocks, and the second run reads it in the same size.
        l.link.SetAdminNotepadWriteBlockSize(16);
        ASSERT_EQ(l.link.WriteAdminNotepadLog(log), crOK);
        TLoggerNotepad pad{};
        pad.fill('n');
        ASSERT_EQ(l.link.WriteNotepad(0, pad), crOK);
        EXPECT_EQ(sim.stop(), 0); // saves the image again
    }
    // Read once the first simulator has stopped; the final comparison uses this text.
    const QString saved = Read(first);
    ASSERT_TRUE(saved.contains("[admin]"));
    ASSERT_TRUE(saved.contains("[sector 3]"));

    // There are no model or recording arguments, so everything comes from the first image.
    SimProcess sim({"--pty", "--image", first, "--save-image", second});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    l.link.SetAdminNotepadReadBlockSize(16);
    const TLoggerHeader h = l.header();
    QByteArray readLog;
    ASSERT_EQ(l.link.ReadAdminNotepadLog(readLog), crOK);
    EXPECT_EQ(readLog, log);
    TLoggerNotepad pad{};
    ASSERT_EQ(l.link.ReadNotepad(0, pad, h), crOK);
    // The last of the 512 bytes that were filled with 'n'.
    EXPECT_EQ(pad[511], 'n');
    EXPECT_EQ(sim.stop(), 0);
    // Apart from the running clock, the second image is the first.
    auto withoutClock = [](QString text) { return text.remove(QRegularExpression("clock=[^\r]*")); };
    EXPECT_EQ(withoutClock(Read(second)), withoutClock(saved));
}

TEST(SimGen2, FilesWithoutServingAndBadInput) {
    QTemporaryDir dir;
    const QString raw = dir.filePath("a.raw"), truth = dir.filePath("a.csv"), image = dir.filePath("a.img");
    // Runs without --pty, so the simulator writes the three files and must exit with code 0.
    const auto r = tarvik::test::RunProgram(
        "tarvik-sim",
        QStringList{"--model", "rb", "--save-raw", raw, "--save-truth", truth, "--save-image", image} +
            kRecording,
        {}, {}, 20000);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QStringList lines = RawLines(raw);
    // The first raw line has 320 hex digits, which is 160 bytes.
    EXPECT_EQ(lines.first().size(), 320);
    // The last raw line is 128 'F' digits.
    EXPECT_EQ(lines.last(), QString(128, 'F'));
    // 301 lines: one heading plus the 300 records from kRecording.
    EXPECT_EQ(Read(truth).count("\r\n"), 301) << "a heading and one line per record";
    // rb with firmware 4.2: a six-byte start stamp, 2024-05-01 06:00:00.
    EXPECT_EQ(DataOfRaw(lines).left(6).toHex(), QByteArray("988581868080"));

    // Writes the text into the temporary folder and returns the file's path, for the bad images
    // below.
    auto write = [&](const QString& name, const QString& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text.toLatin1());
        return dir.filePath(name);
    };
    // The good image is the base from which the broken images are edited.
    QString good = Read(image);
    struct Case {
        QStringList args;
        const char* message;
    };
    // The hex case turns the "00" after the "[sector 1]" heading into "0G", which is not hex. The
    // sector case appends a heading for sector 7. Each run must give the case's text on stderr.
    const Case bad[] = {
        {{"--image", write("none.img", "hello\n")}, "none.img:1"},
        {{"--image", write("hex.img", QString(good).replace("[sector 1]\r\n00", "[sector 1]\r\n0G"))},
         "hex.img"},
        {{"--image", write("sector.img", good + "[sector 7]\r\n")}, "beyond"},
        {{"--image", dir.filePath("missing.img")}, "missing.img"},
        {{"--image", image, "--model", "vd"}, "does not match"},
        {{"--model", "rb", "--firmware", "four"}, "--firmware"},
        {{"--model", "gen1", "--sectors", "4"}, "second-generation"},
        {{"--channels", "0-3"}, "--channels"},
        {{"--record-interval", "25:00:00"}, "--record-interval"},
        {{"--mode", "burst"}, "--mode"},
        {{"--memory-size", "1100"}, "multiple of 256"},
        {{"--start", "soon"}, "--start"},
    };
    for (const Case& c : bad) {
        const auto run = tarvik::test::RunProgram("tarvik-sim", QStringList{"--pty"} + c.args, {}, {}, 10000);
        EXPECT_EQ(run.exitCode, 2) << c.args.join(' ').toStdString();
        // A refused argument must end the process with exit code 2, not with a crash.
        EXPECT_FALSE(run.crashed);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
}

// With live recording a later backload finds new data and matches a fresh complete download.
TEST(SimGen2, LiveRecordingFeedsABackload) {
    // Adds records while it runs, at the --live-record-ms interval.
    SimProcess sim(
        {"--pty", "--model", "vd", "--channels", "1-3", "--records", "50", "--live-record-ms", "100"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    Link l(sim, 2);
    ASSERT_TRUE(l.open);
    QStringList first;
    ASSERT_EQ(l.link.DownloadLogger(first, l.header()), crOK);
    // Waits six times the 100 ms live-record interval before reading the later header.
    QThread::msleep(600);
    const TLoggerHeader later = l.header();
    QStringList backloaded, fresh;
    // The backload gets the first download and the later header.
    ASSERT_EQ(l.link.BackloadLogger(backloaded, first, later), crOK);
    ASSERT_EQ(l.link.DownloadLogger(fresh, later), crOK);
    // The fresh download must hold more data than the first, so records were added in between.
    EXPECT_GT(DataOfRaw(fresh).size(), DataOfRaw(first).size());
    // The lines after the first must be equal; the first line of each is not compared.
    EXPECT_EQ(backloaded.mid(1), fresh.mid(1));
}

} // namespace
