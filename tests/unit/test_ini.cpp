/*
 * Checks the INI reader and writer through IniFile: parse takes raw bytes, reads and writes look
 * up sections and keys without regard to case, and serialize returns bytes with CR LF line ends.
 * Comments, blank lines and lines the reader does not understand survive a rewrite in place. New
 * keys go to the end of their section and new sections to the end of the file. Other tests cover
 * typed reads and their ok flags, shortest-form reals, refused writes, Latin-1 versus UTF-8
 * detection, byte-order marks, and file load and save errors.
 */
#include "platform/Ini.h"
#include "platform/RealText.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using tarvik::platform::IniFile;
using tarvik::test::ReadFileBytes;
using tarvik::test::WriteFileBytes;

// Parsing trims spaces around key and value and splits only at the first '=', so 'Beta = two words
// ' serializes as 'Beta=two words' and 'X=y=z' reads as 'y=z'.
TEST(Ini, RewriteKeepsUnknownContentOrderAndComments) {
    const QByteArray original =
        "; written by hand\r\n"
        "[General]\r\n"
        "Alpha=1\r\n"
        "\r\n"
        "# a note\r\n"
        "not a key line\r\n"
        "Beta = two words \r\n"
        "[Unknown Section]\r\n"
        "X=y=z\r\n";
    IniFile ini;
    ini.parse(QByteArrayView(original));
    EXPECT_EQ(ini.serialize(), QByteArray("; written by hand\r\n[General]\r\nAlpha=1\r\n\r\n# a note\r\nnot a key line\r\n"
                                          "Beta=two words\r\n[Unknown Section]\r\nX=y=z\r\n"));
    EXPECT_EQ(ini.readString("general", "BETA"), "two words");
    EXPECT_EQ(ini.readString("unknown section", "x"), "y=z");

    // Overwriting keeps the stored spelling of section and key: writing GENERAL/alpha leaves the
    // line as 'Alpha=3'.
    ASSERT_TRUE(ini.writeString("GENERAL", "alpha", "3"));
    // A new key goes right after the last key line of its section, here after Beta and before
    // [Unknown Section].
    ASSERT_TRUE(ini.writeString("General", "Gamma", "new"));
    // A section that does not exist yet is appended at the end of the file.
    ASSERT_TRUE(ini.writeString("Added", "K", "v"));
    EXPECT_EQ(ini.serialize(), QByteArray("; written by hand\r\n[General]\r\nAlpha=3\r\n\r\n# a note\r\nnot a key line\r\n"
                                          "Beta=two words\r\nGamma=new\r\n[Unknown Section]\r\nX=y=z\r\n[Added]\r\nK=v\r\n"));
}

TEST(Ini, LineEndsDuplicatesAndRemoval) {
    IniFile ini;
    // The input has LF line ends and no final line end, and its section and key names differ only
    // in case.
    ini.parse(QByteArrayView("[A]\nk=1\nK=2\n[b]\nz=0\n[a]\nm=3"));
    EXPECT_EQ(ini.readString("a", "k"), "1") << "the first of duplicate keys counts";
    EXPECT_EQ(ini.readString("A", "m"), "3") << "a repeated section continues the first";
    EXPECT_EQ(ini.sections(), QStringList({"A", "b"}));
    // readSection lists every key line in file order, including the case-duplicate K and the m
    // from the repeated [a].
    EXPECT_EQ(ini.readSection("a"), QStringList({"k", "K", "m"}));

    // Deleting removes every case-insensitive match: both k=1 and K=2 go, so 'k' no longer exists
    // afterwards.
    ini.deleteKey("a", "K");
    EXPECT_FALSE(ini.valueExists("A", "k"));
    EXPECT_TRUE(ini.valueExists("A", "m"));
    // Erasing drops both the [A] part and the later [a] part.
    ini.eraseSection("A");
    EXPECT_FALSE(ini.sectionExists("a"));
    EXPECT_EQ(ini.readString("B", "z"), "0") << "lookups survive erasing an earlier section";
    ASSERT_TRUE(ini.writeString("A", "k", "again"));
    // The re-added A goes to the end, and the output uses CR LF although the input used LF.
    EXPECT_EQ(ini.serialize(), QByteArray("[b]\r\nz=0\r\n[A]\r\nk=again\r\n"));
}

TEST(Ini, TypedReadsReportUnreadableValues) {
    struct Case {
        const char* text;
        qint64 integer;
        bool integerOk;
        double real;
        bool realOk;
        bool boolean;
        bool boolOk;
    };
    // A failed read returns the given default (-7 for integers, dflt for reals) with ok false; an
    // empty value returns the default with ok true.
    const double dflt = -7.5;
    // Integers allow surrounding spaces but no exponent, comma or overflow; reals take exponents
    // and read the 20-digit number as 1e20; booleans accept 'true' and integer text, where 0 is
    // false and other numbers true.
    const Case cases[] = {
        {"42", 42, true, 42, true, true, true},
        {" -3 ", -3, true, -3, true, true, true},
        {"0", 0, true, 0, true, false, true},
        {"1.5E+03", -7, false, 1500, true, false, false},
        {"1,5", -7, false, dflt, false, false, false},
        {"true", -7, false, dflt, false, true, true},
        {"abc", -7, false, dflt, false, false, false},
        {"", -7, true, dflt, true, false, true},  // empty means "use the default"
        {"99999999999999999999", -7, false, 1e20, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        IniFile ini;
        ASSERT_TRUE(ini.writeString("S", "K", c.text));
        bool ok = false;
        EXPECT_EQ(ini.readInteger("S", "K", -7, &ok), c.integer);
        EXPECT_EQ(ok, c.integerOk);
        EXPECT_EQ(ini.readFloat("S", "K", dflt, &ok), c.real);
        EXPECT_EQ(ok, c.realOk);
        EXPECT_EQ(ini.readBool("S", "K", false, &ok), c.boolean);
        EXPECT_EQ(ok, c.boolOk);
    }
}

TEST(Ini, RealsRoundTripBitForBitInShortestForm) {
    // Each value must come back with identical bits after writing, serializing and reparsing, so
    // -0.0 keeps its sign and denorm_min and both infinities survive.
    const double values[] = {0.1, 1.0 / 3.0, 1e-16, 40, -2.4868995751603507e-14, 6894.757293168361,
                             std::numeric_limits<double>::max(), std::numeric_limits<double>::denorm_min(),
                             -0.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (double v : values) {
        SCOPED_TRACE(v);
        IniFile ini;
        ASSERT_TRUE(ini.writeFloat("S", "K", v));
        IniFile back;
        back.parse(QByteArrayView(ini.serialize()));
        // The default 12345 is not among the values, so a failed read shows up as a mismatch.
        const double r = back.readFloat("S", "K", 12345);
        // memcmp rather than == so that -0.0 cannot pass as 0.0.
        EXPECT_EQ(std::memcmp(&r, &v, sizeof v), 0);
        EXPECT_FALSE(back.readString("S", "K").contains(',')) << "no locale separator";
    }
    IniFile ini;
    // NaN never compares equal, so it is only checked to read back as some NaN.
    ini.writeFloat("S", "K", std::nan(""));
    EXPECT_TRUE(std::isnan(ini.readFloat("S", "K", 0)));
    // FormatReal gives the shortest text: no decimal point for 40, exponent form for 1e-16.
    EXPECT_EQ(tarvik::platform::FormatReal(0.1), "0.1");
    EXPECT_EQ(tarvik::platform::FormatReal(40), "40");
    EXPECT_EQ(tarvik::platform::FormatReal(1e-16), "1e-16");
}

TEST(Ini, WritersRefuseWhatALineBasedFileCannotHold) {
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each case would break the line-based format: a line break in any part, an empty key, a key
    // holding '=' or starting like a section header or a ';' comment, or a section name holding
    // ']'.
    const Case refused[] = {{"S", "K", "two\nlines"}, {"S", "K", "cr\rhere"}, {"S", "", "v"},
                            {"S", "a=b", "v"},        {"S", "[K]", "v"},      {"S", ";K", "v"},
                            {"S]x", "K", "v"},        {"S\n", "K", "v"},     {"S", "K\n", "v"}};
    for (const Case& c : refused) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key + "/" + c.value);
        IniFile ini;
        EXPECT_FALSE(ini.writeString(c.section, c.key, c.value));
        // A refused write leaves nothing behind, not even an empty section.
        EXPECT_TRUE(ini.isEmpty());
    }
}

TEST(Ini, ReadsLatin1OrUtf8AndWritesLatin1UnlessImpossible) {
    IniFile latin1;
    // Without a byte-order mark, the byte 0xB0, which is not valid UTF-8, is read as Latin-1.
    latin1.parse(QByteArrayView("[S]\r\nUnit=\xB0" "C\r\n"));
    EXPECT_EQ(latin1.readString("S", "Unit"), QString::fromUtf8("°C"));
    IniFile utf8;
    // After the UTF-8 mark, the two-byte sequence reads as the same character.
    utf8.parse(QByteArrayView("\xEF\xBB\xBF[S]\nUnit=\xC2\xB0" "C\n"));
    EXPECT_EQ(utf8.readString("S", "Unit"), QString::fromUtf8("°C"));
    // Serializing drops the mark and writes Latin-1 because every character fits.
    EXPECT_EQ(utf8.serialize(), QByteArray("[S]\r\nUnit=\xB0" "C\r\n"));

    // A character outside Latin-1 would be lost as '?': such a file is written as UTF-8 instead.
    IniFile omega;
    ASSERT_TRUE(omega.writeString("S", "Unit", QString::fromUtf8("kΩ °C")));
    IniFile back;
    back.parse(QByteArrayView(omega.serialize()));
    EXPECT_EQ(back.readString("S", "Unit"), QString::fromUtf8("kΩ °C"));
}

TEST(Ini, FilesLoadAndSaveWithClearErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("settings.ini");
    IniFile ini;
    QString error;
    // Loading a file that does not exist fails with a message naming the path.
    EXPECT_FALSE(ini.load(path, &error));
    EXPECT_TRUE(error.contains(path) && error.contains("does not exist")) << error.toStdString();

    ASSERT_TRUE(ini.writeString("S", "K", "v"));
    ASSERT_TRUE(ini.save(path, &error)) << error.toStdString();
    // save writes exactly the serialized bytes, CR LF included.
    EXPECT_EQ(ReadFileBytes(path), QByteArray("[S]\r\nK=v\r\n"));

    const QString missingDir = dir.filePath("nowhere/settings.ini");
    // Saving into a folder that does not exist fails and names the target path.
    EXPECT_FALSE(ini.save(missingDir, &error));
    EXPECT_TRUE(error.contains(missingDir)) << error.toStdString();

    // A failed save leaves the old file intact: make the folder read-only and try again.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    ini.writeString("S", "K", "changed");
    // Folder permissions may not stop the write everywhere, so the old content is checked only
    // when this save fails; permissions are restored first so the later load and the temporary
    // folder removal work.
    const bool saved = ini.save(path, &error);
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!saved) {
        EXPECT_EQ(ReadFileBytes(path), QByteArray("[S]\r\nK=v\r\n"));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"settings.ini"})) << "no temporary files left";

    IniFile other;
    ASSERT_TRUE(other.load(path, &error));
    // The file holds whatever the last successful save wrote.
    EXPECT_EQ(other.readString("s", "k"), saved ? "changed" : "v");
}

TEST(Ini, HugeSingleLineValuesRoundTrip) {
    // 8 << 20 is 8,388,608 bytes of 'A', with every seventh byte replaced by the hex digit at i %
    // 16, so the value is one very long line.
    QByteArray hex(8 << 20, 'A');
    for (qsizetype i = 0; i < hex.size(); i += 7) hex[i] = "0123456789ABCDEF"[i % 16];
    IniFile ini;
    ASSERT_TRUE(ini.writeString("Raw", "Data", QString::fromLatin1(hex)));
    // A key after the long value checks that parsing resumes at the next line.
    ASSERT_TRUE(ini.writeString("Raw", "After", "1"));
    const QByteArray bytes = ini.serialize();
    IniFile back;
    back.parse(QByteArrayView(bytes));
    EXPECT_EQ(back.readString("raw", "data").toLatin1(), hex);
    EXPECT_EQ(back.readInteger("Raw", "After", 0), 1);
}

TEST(IniBytes, SingleByteValuesKeepTheirBytesAndMixWithText) {
    tarvik::platform::IniFile ini;
    const QByteArray hex = QByteArray("0A1B2C").repeated(1000);
    // writeLatin1 trims the surrounding spaces and stores the bytes as they are, so the value
    // reads back as the bare hex.
    ASSERT_TRUE(ini.writeLatin1("Files", "Raw", "  " + hex + " "));
    ASSERT_TRUE(ini.writeString("Files", "Name", QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.raw")));
    // Bytes with a line break are refused just like text with one.
    EXPECT_FALSE(ini.writeLatin1("Files", "Bad", "a\r\nb=c"));
    EXPECT_EQ(ini.valueLatin1("files", "raw").value(), hex);
    // The same bytes also read as text, one character per byte.
    EXPECT_EQ(ini.readString("FILES", "RAW"), QString::fromLatin1(hex));
    tarvik::platform::IniFile back;
    // A file mixing a byte value and a non-ASCII text value round-trips through serialize and
    // parse.
    back.parse(ini.serialize());
    EXPECT_EQ(back.valueLatin1("Files", "Raw").value(), hex);
    EXPECT_EQ(back.readString("Files", "Name"), QString::fromUtf8("r\xC3\xA9sum\xC3\xA9.raw"));
    // A text write replaces the bytes.
    ASSERT_TRUE(ini.writeString("Files", "Raw", "short"));
    EXPECT_EQ(ini.valueLatin1("Files", "Raw").value(), "short");
}

TEST(IniBytes, SingleByteTextThatLooksLikeUtf8ReadsBackExactly) {
    tarvik::platform::IniFile ini;
    // These Latin-1 bytes happen to form valid UTF-8, yet they must read back as the three Latin-1
    // characters.
    const QString tricky = QString::fromLatin1("\xC3\xA9t");  // "Ã©t" in Latin-1: its bytes are valid UTF-8
    const QString plain = QString::fromLatin1("caf\xE9");         // not valid UTF-8: stays single-byte
    for (const QString& value : {tricky, plain}) {
        ASSERT_TRUE(ini.writeString("S", "K", value));
        tarvik::platform::IniFile back;
        back.parse(ini.serialize());
        EXPECT_EQ(back.readString("S", "K"), value);
    }
    // The file ends up with the last value written, and caf\xE9, which is not valid UTF-8, is
    // written as a plain Latin-1 byte.
    EXPECT_EQ(ini.serialize(), QByteArray("[S]\r\nK=caf\xE9\r\n"));
}

// The byte reader (pure ASCII files) and the text reader (anything else, here a Latin-1 byte in a comment
// at the top) must see the same sections, keys and values in every layout a file can have.
TEST(Ini, AsciiAndLatin1ReadersGiveTheSameKeys) {
    const char* documents[] = {
        "[A]\r\nk=v\r\n",
        "[A]\nk=v\nK2 = spaced value  \n",
        "  [ Spaced Section ]  \r\n\tkey\t=\tvalue\t\r\n",
        "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[a]\r\nextra=3\r\n", // a repeated section continues the first
        "[A]\r\ndup=first\r\ndup=second\r\n",             // the first of duplicates counts
        "[A]\r\n=no key\r\n;k=comment\r\n#k=comment\r\nplain line\r\nk==v=w\r\n",
        "[A]\rk=v\rnext=w\r",      // old Mac line ends
        "[A]\r\nk=v\rstray=x\r\n", // a lone CR inside a CR LF file
        "keyBeforeSection=1\r\n[A]\r\nk=\r\n[]\r\nempty=1\r\n",
        "[A]\r\nk=v", // no final line end
        "[A]\r\n[B]\r\n\r\n\r\n[C]\r\nc=3\r\n",
    };
    // Lists each section and, per key, the enumerated value next to what readString returns, so
    // enumeration and lookup are compared together.
    auto dump = [](const IniFile& ini) {
        QStringList out;
        for (const QString& s : ini.sections()) {
            out << "[" + s + "]";
            for (const auto& [k, v] : ini.readSectionValues(s))
                out << k + "=" + v + "|" + ini.readString(s, k);
        }
        return out;
    };
    for (const char* doc : documents) {
        SCOPED_TRACE(doc);
        const QByteArray ascii(doc);
        IniFile a;
        a.parse(ascii);
        IniFile b;
        // The leading comment holds the Latin-1 byte 0xE9, which sends the same document through
        // the text reader.
        b.parse(QByteArray("; caf\xe9\r\n") + ascii);
        EXPECT_EQ(dump(a), dump(b));
        // A non-empty dump keeps the comparison from passing on two empty reads.
        EXPECT_FALSE(dump(a).isEmpty());
        // What either reader read, the writer writes and both read back the same.
        IniFile again;
        again.parse(a.serialize());
        EXPECT_EQ(dump(again), dump(a));
        for (const QString& s : a.sections())
            for (const auto& [k, v] : a.readSectionValues(s)) {
                // No value keeps a CR or LF, not even in the documents with lone CRs.
                EXPECT_FALSE(v.contains('\r') || v.contains('\n')) << k.toStdString();
            }
    }
}

// Byte-order marks at the start carry nothing: however many there are, none is kept, and what is written
// reads back to the same file.
TEST(Ini, RepeatedByteOrderMarksAreDropped) {
    for (const QByteArray& marks : {QByteArray("\xEF\xBB\xBF"), QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"),
                                    QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF\xEF\xBB\xBF")}) {
        // Traces the number of marks, one to three.
        SCOPED_TRACE(marks.size() / 3);
        IniFile ini;
        ini.parse(marks + "[S]\r\nk=caf\xc3\xa9 \xe2\x82\xac\r\n");
        EXPECT_EQ(ini.sections(), QStringList{"S"});
        EXPECT_EQ(ini.readString("S", "k"), QString::fromUtf8("caf\xc3\xa9 \xe2\x82\xac"));
        IniFile again;
        again.parse(ini.serialize());
        // A second parse and serialize gives the same bytes, so the output is stable after one
        // pass.
        EXPECT_EQ(again.serialize(), ini.serialize());
    }
}

// Latin-1 text that happens to start with the bytes of a UTF-8 byte-order mark keeps them as characters.
TEST(Ini, Latin1TextStartingWithMarkBytesKeepsThem) {
    const QByteArray bytes("\xEF\xBB\xBF[S]\r\nk=caf\xe9\r\n");
    IniFile ini;
    ini.parse(bytes);
    // The bytes after the mark are not valid UTF-8, so the file is read as Latin-1, the three
    // leading bytes stay as characters and serializing returns the input unchanged.
    EXPECT_EQ(ini.serialize(), bytes);
    IniFile again;
    again.parse(ini.serialize());
    EXPECT_EQ(again.serialize(), bytes);
}
