/*
 * Reads and writes text files for exchange with Windows installations. Reading takes bytes,
 * refuses UTF-16, decodes as UTF-8 or else Latin-1, and splits at LF with CR removed. Writing
 * encodes lines as Latin-1 with CR LF and passes through an atomic save. Exclusive creation lets
 * several writers race for one name. No state is kept between calls.
 */
#include "platform/TextFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

namespace tarvik::platform {

QString DecodeText(QByteArrayView bytes) {
    // A byte-order mark means UTF-8 only when the rest is UTF-8; in Latin-1 text the same bytes are
    // characters ("\xEF\xBB\xBF") and must not be dropped.
    const QByteArrayView body = bytes.startsWith("\xEF\xBB\xBF") ? bytes.sliced(3) : bytes;
    // A stateless decoder decodes the whole body in one call, so hasError reflects every byte.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError()) return text;
    // Falls back on the whole input, BOM bytes included. Example: "caf\xE9" is not valid UTF-8 and
    // becomes "café".
    return QString::fromLatin1(bytes.data(), bytes.size());
}

bool LooksLikeUtf16(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // Inspects at most the first 4096 bytes, rounded down to an even count so that every pair is
    // complete. With fewer than two pairs there is too little to judge.
    const qsizetype n = std::min<qsizetype>(bytes.size(), 4096) & ~qsizetype(1);
    if (n < 4)
        return false;
    qsizetype zeroEven = 0, zeroOdd = 0;
    for (qsizetype i = 0; i < n; i += 2) {
        zeroEven += bytes[i] == 0;
        zeroOdd += bytes[i + 1] == 0;
    }
    const qsizetype pairs = n / 2;
    // ASCII saved as UTF-16 has a zero in every pair on one side and almost none on the other.
    return (zeroOdd * 10 >= pairs * 9 && zeroEven * 10 <= pairs) ||
           (zeroEven * 10 >= pairs * 9 && zeroOdd * 10 <= pairs);
}

QString WhyNotText(const QString& fileName, QByteArrayView bytes, const QString& kind) {
    if (LooksLikeUtf16(bytes))
        return fileName +
               QStringLiteral(": the file is UTF-16 text, which is not read; save it as UTF-8 or ANSI");
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Tab, line ends, form feed, vertical tab and the DOS end-of-file mark occur in text files.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v' && c != 0x1A)
            return fileName + QStringLiteral(": not %3 (byte 0x%1 at offset %2 is not text)")
                                  .arg(c, 2, 16, QLatin1Char('0'))
                                  .arg(i)
                                  .arg(kind.isEmpty() ? QStringLiteral("a text file") : kind);
    }
    return {};
}

QStringList SplitLines(const QString& text) {
    // Example: "a\r\nb\n" splits into "a\r", "b" and "". The empty last piece is dropped and the
    // CR is chopped, leaving "a" and "b". Empty text gives an empty list. A lone CR does not end a
    // line.
    QStringList lines = text.split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    return lines;
}

bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = QString("Cannot read %1: %2").arg(fileName, f.errorString());
        return false;
    }
    const QByteArray bytes = f.readAll();
    // readAll returns what it got without signalling failure, so a read error is checked
    // separately afterwards.
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = QString("Cannot read %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // Only UTF-16 is refused here. Other control bytes are left to the caller, which may call
    // WhyNotText itself.
    if (LooksLikeUtf16(bytes)) {
        if (error)
            *error = WhyNotText(fileName, bytes);
        return false;
    }
    // `lines` is assigned only on success. On every failure it keeps its previous content.
    lines = SplitLines(DecodeText(bytes));
    return true;
}

bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error) {
    QSaveFile f(fileName);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = QString("Cannot write %1: %2").arg(fileName, f.errorString());
        return false;
    }
    // QSaveFile writes to a temporary file and renames it over fileName only in commit. After a
    // short write, commit is never reached and the temporary file is discarded when f goes out of
    // scope.
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = QString("Cannot write %1: %2").arg(fileName, f.errorString());
        return false;
    }
    return true;
}

TNewFile CreateNewFile(const QString& fileName, QString* error) {
    QFile f(fileName);
    // NewOnly fails when the name exists. Creation and the existence test happen in one
    // file-system operation.
    if (f.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return TNewFile::Created;
    // Asked only after the exclusive create failed, to tell "someone has it" from "cannot be made".
    if (QFileInfo(fileName).exists() || QFileInfo(fileName).isSymLink())
        return TNewFile::Exists;
    if (error) *error = QString("Cannot create %1: %2").arg(fileName, f.errorString());
    return TNewFile::Failed;
}

bool WriteTextLines(const QString& fileName, const QStringList& lines, QString* error) {
    QByteArray bytes;
    qsizetype total = 0;
    // The reserve is exact because Latin-1 gives one byte per character, plus two bytes for CR LF
    // on each line.
    for (const QString& l : lines) total += l.size() + 2;
    bytes.reserve(total);
    for (const QString& l : lines) {
        // Characters outside Latin-1 are written as '?'.
        bytes.append(l.toLatin1());
        bytes.append("\r\n");
    }
    return WriteFileAtomically(fileName, bytes, error);
}

}  // namespace tarvik::platform
