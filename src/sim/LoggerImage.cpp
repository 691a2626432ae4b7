/*
 * Reads and writes the text logger image. LoadLoggerImage goes line by line, keeping the current
 * section name and a pointer to the 64 KB buffer that ADDRESS=BYTES lines fill. Sector sections
 * are collected aside, because only the header tells how many sectors exist. At the end it checks
 * the required [logger] keys, checks that the header's generation agrees with model=, and places
 * the sectors. SaveLoggerImage writes the same layout back. It lists 64 bytes per line, skips
 * erased lines and writes through QSaveFile, so a failed write leaves the previous file in place.
 */
#include "LoggerImage.h"

#include "MemoryGenerator.h"

#include <QFile>
#include <QSaveFile>

namespace tarvik::sim {

namespace {

constexpr int kBytesPerLine = 64;

// An odd number of digits is rejected at once. After fromHex, the size check and the per-character
// loop together reject any character that is not 0–9 or A–F in either case. An empty text passes
// and yields no bytes.
bool ParseHex(const QString& text, QByteArray& out) {
    if (text.size() % 2 != 0)
        return false;
    out = QByteArray::fromHex(text.toLatin1());
    if (out.size() * 2 != text.size())
        return false;
    for (QChar c : text)
        if (!c.isDigit() && !(c.toUpper() >= 'A' && c.toUpper() <= 'F'))
            return false;
    return true;
}

// Each line starts with its address as four upper-case hexadecimal digits; for example, offset 128
// gives "0080=". Lines that are all 0xFF are left out, because loading fills every unlisted
// address with 0xFF anyway.
void AppendSpace(QByteArray& text, const QString& section, const QByteArray& bytes) {
    text += "\r\n[" + section.toLatin1() + "]\r\n";
    for (qsizetype at = 0; at < bytes.size(); at += kBytesPerLine) {
        const QByteArray line = bytes.mid(at, kBytesPerLine);
        if (line.count(static_cast<char>(0xFF)) == line.size())
            continue;
        text += QByteArray::number(static_cast<int>(at), 16).toUpper().rightJustified(4, '0') + '=' +
                line.toHex().toUpper() + "\r\n";
    }
}

} // namespace

bool LoadLoggerImage(const QString& fileName, LoggerImage& image, QString& error) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("%1: cannot read the logger image: %2").arg(fileName, file.errorString());
        return false;
    }
    // The image is reset first, so no field from the caller's previous image survives a load.
    image = LoggerImage{};
    QString section;
    QByteArray* space = nullptr;
    bool haveHeader = false, haveFormat = false;
    int lineNo = 0;
    // fail stores the message with the current line number and returns false, so each "return
    // fail(...)" both reports and ends the load.
    auto fail = [&](const QString& what) {
        error = QStringLiteral("%1:%2: %3").arg(fileName).arg(lineNo).arg(what);
        return false;
    };
    // space is pointed at the newest element right after each emplace_back, so growth of this
    // vector never leaves it pointing at an old element.
    std::vector<std::pair<int, QByteArray>> pendingSectors;
    while (!file.atEnd()) {
        ++lineNo;
        const QString line = QString::fromLatin1(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']'))
                return fail(QStringLiteral("a section name needs a closing ']'"));
            // Section names are compared in lower case, so "[Sector 3]" and "[sector 3]" are the
            // same section.
            section = line.mid(1, line.size() - 2).trimmed().toLower();
            space = nullptr;
            if (section == "admin") {
                image.admin = QByteArray(kSectorBytes, static_cast<char>(0xFF));
                space = &image.admin;
            } else if (section.startsWith("sector")) {
                bool ok = false;
                // The number is whatever follows the six letters of "sector", so "[sector3]" is
                // accepted as well.
                const int n = section.mid(6).trimmed().toInt(&ok);
                if (!ok || n < 1 || n > 255)
                    return fail(QStringLiteral("sector sections are [sector N] with N from 1 to 255"));
                for (const auto& p : pendingSectors)
                    if (p.first == n)
                        return fail(QStringLiteral("sector %1 appears twice").arg(n));
                pendingSectors.emplace_back(n, QByteArray(kSectorBytes, static_cast<char>(0xFF)));
                space = &pendingSectors.back().second;
            } else if (section != "logger") {
                return fail(QStringLiteral("unknown section [%1]").arg(section));
            }
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            return fail(QStringLiteral("expected NAME=VALUE"));
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        // A NAME=VALUE line before any section header is rejected, which keeps space from being
        // used while still null.
        if (section.isEmpty())
            return fail(QStringLiteral("'%1' comes before any section").arg(key));
        if (section == "logger") {
            const QString k = key.toLower();
            if (k == "format") {
                if (value != "1")
                    return fail(
                        QStringLiteral("format %1 is not known; this simulator reads format 1").arg(value));
                haveFormat = true;
            } else if (k == "model") {
                LoggerModel m;
                if (!ModelFromName(value, m))
                    return fail(QStringLiteral("unknown model '%1' (gen1, gen1-mux, rb or vd)").arg(value));
                image.model = value;
            } else if (k == "clock" || k == "next-record") {
                const QDateTime t = QDateTime::fromString(value, Qt::ISODate);
                if (!t.isValid())
                    return fail(
                        QStringLiteral("%1 needs a time YYYY-MM-DDTHH:MM:SS, not '%2'").arg(k, value));
                (k == "clock" ? image.clock : image.nextRecord) = QDateTime(t.date(), t.time(), Qt::UTC);
            } else if (k == "seed") {
                bool ok = false;
                image.seed = value.toULongLong(&ok);
                if (!ok)
                    return fail(QStringLiteral("seed needs a whole number, not '%1'").arg(value));
            } else if (k == "header") {
                QByteArray bytes;
                if (!ParseHex(value, bytes) || bytes.size() != kHeaderBytes)
                    return fail(QStringLiteral("header needs 320 hexadecimal digits (160 bytes)"));
                std::copy(bytes.begin(), bytes.end(), image.header.begin());
                haveHeader = true;
            } else {
                return fail(QStringLiteral("unknown key '%1' in [logger]").arg(key));
            }
            continue;
        }
        // Only [admin] and [sector N] reach this point, because [logger] is handled above and
        // unknown sections fail, so space is set here.
        bool ok = false;
        const int address = key.toInt(&ok, 16);
        if (!ok || address < 0 || address > 0xFFFF)
            return fail(QStringLiteral("'%1' is not an address from 0000 to FFFF").arg(key));
        QByteArray bytes;
        if (!ParseHex(value, bytes))
            return fail(QStringLiteral("the bytes at %1 are not pairs of hexadecimal digits").arg(key));
        // For example, address FFF0 with 32 bytes gives 65520 + 32 > 65536 and is rejected.
        if (address + bytes.size() > kSectorBytes)
            return fail(QStringLiteral("the bytes at %1 run past address FFFF").arg(key));
        // A later line that overlaps an earlier one overwrites those bytes.
        space->replace(address, bytes.size(), bytes);
    }
    if (!haveFormat)
        return fail(QStringLiteral("no format=1 line in [logger]: is this a logger image?"));
    if (image.model.isEmpty())
        return fail(QStringLiteral("no model= line in [logger]"));
    if (!haveHeader)
        return fail(QStringLiteral("no header= line in [logger]"));
    if (!image.clock.isValid())
        return fail(QStringLiteral("no clock= line in [logger]"));
    LoggerModel model;
    ModelFromName(image.model, model);
    // Only the generation is compared with the header's byte 21; gen1 against gen1-mux is not
    // checked here.
    const bool gen2 = model == LoggerModel::RB || model == LoggerModel::VD;
    if (gen2 !=
        (ModelOfHeader(image.header) == LoggerModel::RB || ModelOfHeader(image.header) == LoggerModel::VD))
        return fail(QStringLiteral("the header's model (byte 21) does not match model=%1").arg(image.model));
    // A second-generation image has as many sectors as header byte 157 says, with at least one; a
    // header byte of 0 still gives one sector. First-generation images always have one.
    const int total = gen2 ? std::max(1, static_cast<int>(image.header[157])) : 1;
    image.sectors.assign(static_cast<std::size_t>(total), QByteArray(kSectorBytes, static_cast<char>(0xFF)));
    for (auto& [n, bytes] : pendingSectors) {
        if (n > total)
            return fail(
                QStringLiteral("[sector %1] is beyond the %2 sector(s) the header names").arg(n).arg(total));
        // [sector N] goes to index N-1; sectors not listed stay fully erased.
        image.sectors[static_cast<std::size_t>(n - 1)] = std::move(bytes);
    }
    if (!gen2 && !image.admin.isEmpty())
        return fail(QStringLiteral("a first-generation logger has no admin notepad"));
    // A second-generation image without an [admin] section gets an erased notepad, so admin is
    // never empty for RB or VD.
    if (gen2 && image.admin.isEmpty())
        image.admin = QByteArray(kSectorBytes, static_cast<char>(0xFF));
    return true;
}

bool SaveLoggerImage(const QString& fileName, const LoggerImage& image, QString& error) {
    // Every line ends with CRLF, and the keys are written in the same order the header comment
    // shows.
    QByteArray text = "; tarvik-sim logger image\r\n[logger]\r\nformat=1\r\n";
    text += "model=" + image.model.toLatin1() + "\r\n";
    // Only the first 19 characters are kept, dropping any zone suffix, so a reload reads the same
    // wall-clock time as UTC.
    text += "clock=" + image.clock.toString(Qt::ISODate).left(19).toLatin1() + "\r\n";
    if (image.nextRecord.isValid())
        text += "next-record=" + image.nextRecord.toString(Qt::ISODate).left(19).toLatin1() + "\r\n";
    text += "seed=" + QByteArray::number(static_cast<qulonglong>(image.seed)) + "\r\n";
    text += "header=" +
            QByteArray(reinterpret_cast<const char*>(image.header.data()), kHeaderBytes).toHex().toUpper() +
            "\r\n";
    for (std::size_t n = 0; n < image.sectors.size(); ++n)
        AppendSpace(text, QStringLiteral("sector %1").arg(n + 1), image.sectors[n]);
    if (!image.admin.isEmpty())
        AppendSpace(text, QStringLiteral("admin"), image.admin);
    QSaveFile file(fileName);
    // Any failure to open, a short write or a failed commit reports an error, and commit()
    // replaces the target file only when everything succeeded.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("%1: cannot write the logger image: %2").arg(fileName, file.errorString());
        return false;
    }
    return true;
}

} // namespace tarvik::sim
