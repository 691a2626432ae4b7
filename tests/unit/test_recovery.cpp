// Complete memory transfers: sizes, date stamps and how one pass joins the raw text.
#include "workflows/Recovery.h"

#include <gtest/gtest.h>

using namespace tarvik::workflows;
using tarvik::link::TDecodedLoggerHeader;

namespace {

// Checks the CMT memory helpers of the recovery workflow: mapping size texts to sizes and end
// addresses, choosing the date-stamp length from a decoded logger header, and joining one block of
// 128-character hex lines into the running download and the site copy. kFs is the all-F line that
// closes a block and pads the site copy, and Line builds any other full line of one character.
const QString kFs(128, QChar('F'));

QString Line(QChar c) {
    return QString(128, c);
}

} // namespace

TEST(CmtSizes, TextsEndAddressesAndStampLengths) {
    struct Case {
        const char* text;
        TCMTMemorySize size;
        int end; // with a memory limit of 0xF800
    };
    const Case cases[] = {
        {"auto", TCMTMemorySize::msAutomatic, 0xF800}, {"32k", TCMTMemorySize::ms32kB, 0x7F00},
        {"64k", TCMTMemorySize::ms64kB, 0xFE00},       {"64N", TCMTMemorySize::ms64WithNotepad, 0x10000},
        {"2048k", TCMTMemorySize::ms2048kB, 0xF800},   {"4096k", TCMTMemorySize::ms4096kB, 0xF800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_EQ(CmtMemorySizeFromText(c.text), c.size);
        // Automatic and the two largest sizes return the given limit, while the others give their
        // own end here, for example 0x7F00 for 32k.
        EXPECT_EQ(CmtEndAddress(c.size, 0xF800), c.end);
    }
    EXPECT_FALSE(CmtMemorySizeFromText("128k"));

    struct Stamp {
        const char* name;
        bool rb, vd;
        int major, minor, length;
    };
    const Stamp stamps[] = {
        {"first generation", false, false, 9, 9, 5},
        {"RB 4.2", true, false, 4, 2, 6},
        {"RB 4.1", true, false, 4, 1, 5},
        {"VD 5.0", false, true, 5, 0, 6},
        {"VD 3.9", false, true, 3, 9, 5},
    };
    for (const Stamp& s : stamps) {
        SCOPED_TRACE(s.name);
        TDecodedLoggerHeader d;
        d.IsRBLogger = s.rb;
        d.IsVDLogger = s.vd;
        // A header that is neither RB nor VD counts as the first generation.
        d.IsKano = !s.rb && !s.vd;
        d.MajorVersion = s.major;
        d.MinorVersion = s.minor;
        // Only RB from 4.2 and VD from 5.0 give 6 in these cases; the older versions and the first
        // generation give 5.
        EXPECT_EQ(CmtDateStampLength(d), s.length);
    }
}

TEST(CmtJoin, ThePassReplacesTheHeaderDropsTheStampAndKeepsTheTailUnpadded) {
    const QString header(320, QChar('0'));
    const QString first = "A1A2A3A4A5A6" + QString(116, QChar('1'));
    // Header of 320 characters, a first line starting with a 12-character stamp, a full line, a
    // partial line padded with F, then the closing line.
    const QStringList block{header, first, Line('2'), "ABCDFFFF" + QString(120, QChar('F')), kFs};
    // The tail is the partial line with its F padding stripped, so ABCDFFFF... gives ABCD.
    ASSERT_EQ(CmtTailLine(block), "ABCD");

    struct Case {
        const char* name;
        int stamp;
        QString lineOne;
    };
    // A stamp of 6 bytes removes 12 hex characters, leaving the 116 ones; a stamp of 0 keeps the
    // first line whole.
    const Case cases[] = {{"automatic RB 4.2", 6, QString(116, QChar('1'))}, {"64 KB", 0, first}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList lines{"OLD HEADER"}, site;
        // The previous header in lines is replaced by the block's, lines end at the unpadded tail,
        // while the site copy keeps the tail padded back to 128 and the closing line.
        JoinCmtBlock(lines, block, c.stamp, &site);
        EXPECT_EQ(lines, (QStringList{header, c.lineOne, Line('2'), "ABCD"}));
        EXPECT_EQ(site, (QStringList{header, c.lineOne, Line('2'), "ABCD" + QString(124, QChar('F')), kFs}));
    }
}

TEST(CmtJoin, DataEndingOnALineBoundaryLeavesNoTail) {
    const QByteArray memory = QByteArray(160, '\x01') + QByteArray(128, '\x22');
    // 160 bytes make the 320-character header, and 128 bytes of 0x22 make two full lines of '2'.
    const QStringList block = CmtBlockLines(memory);
    ASSERT_EQ(block.size(), 5); // header, two data lines, the padded empty line, the closing line
    EXPECT_TRUE(CmtTailLine(block).isEmpty());
    QStringList lines{"H"}, site;
    JoinCmtBlock(lines, block, 0, &site);
    // With no tail, lines get no extra entry, while the site copy keeps both all-F lines.
    EXPECT_EQ(lines, (QStringList{block[0], Line('2'), Line('2')}));
    EXPECT_EQ(site, (QStringList{block[0], Line('2'), Line('2'), kFs, kFs}));
}
