#pragma once
// Text files as the program exchanges them with Windows installations: written single-byte (Latin-1) with
// CR LF line ends and atomically; read as UTF-8 when valid, else Latin-1, with LF or CR LF.

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvik::platform {

// Decodes file bytes: UTF-8 when they are valid UTF-8 (a BOM is dropped), else Latin-1 (every byte kept).
QString DecodeText(QByteArrayView bytes);
// True for UTF-16 text: a UTF-16 byte-order mark, or every other byte zero as in ASCII text saved as
// UTF-16. Such a file decodes as neither UTF-8 nor Latin-1 and must be refused, not misread.
bool LooksLikeUtf16(QByteArrayView bytes);
// Empty when the bytes can be text the program reads; otherwise why not: UTF-16, or a control byte
// that no text file holds (named with its offset). `fileName` starts the message; `kind` names what the
// file should have been ("a site download file"), "a text file" when empty.
QString WhyNotText(const QString& fileName, QByteArrayView bytes, const QString& kind = {});
// Splits text into lines at LF, dropping a CR before it; a final line end adds no empty line.
QStringList SplitLines(const QString& text);

// Reads a text file's lines. On failure (also for UTF-16 content) returns false and sets `error` to a
// message naming the file. Other bytes are left to the caller, which knows what the file should be.
bool ReadTextLines(const QString& fileName, QStringList& lines, QString* error);
// Writes lines each followed by CR LF, Latin-1, atomically: the old file stays intact on failure.
bool WriteTextLines(const QString& fileName, const QStringList& lines, QString* error);
// Writes bytes atomically.
bool WriteFileAtomically(const QString& fileName, const QByteArray& bytes, QString* error);

enum class TNewFile { Created, Exists, Failed };
// Creates `fileName` empty unless a file of that name exists, in one step of the file system: of several
// threads or programs after one name, exactly one gets it. `error` is set only for Failed.
TNewFile CreateNewFile(const QString& fileName, QString* error);

}  // namespace tarvik::platform
