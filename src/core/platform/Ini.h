#pragma once
// The INI store behind settings, sensor, sensor format, site and phone-book files.
//
// Section and key names match without regard to case. The file's order is kept, and so is everything
// the program does not know (unknown sections and keys, comments, blank lines), so a file read, changed and
// saved differs only where it was changed. Values are text; the typed readers and writers use decimal
// integers, Booleans "1"/"0" and reals in the shortest form that reads back identically, with '.' as the
// separator whatever the locale.
//
// Files are read as UTF-8 when they are valid UTF-8 and as Latin-1 otherwise, with LF, CR LF or a lone CR
// as line ends. UTF-16 and binary files are refused by `load` with a message naming the file.
// They are written Latin-1 with CR LF, atomically; a file holding text outside Latin-1 is written as UTF-8
// instead, so that no character is lost.
//
// Lookups use hash tables, and values of many megabytes on one line (site files) load and save in linear
// time.

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace tarvik::platform {

class IniFile {
public:
    IniFile() = default;

    // Replaces the content with the file's. A missing or unreadable file, or one that is not text (UTF-16,
    // control bytes), fails with a message naming it; the content is then unchanged.
    // `kind` names what the file should be in the message for binary content ("a site download file").
    bool load(const QString& path, QString* error = nullptr, const QString& kind = {});
    // Writes the content to the file atomically (a failed save leaves the old file in place).
    bool save(const QString& path, QString* error = nullptr) const;

    // Replaces the content with the parsed text. Every byte sequence parses: lines that are neither a section
    // header nor "key=value" are kept as they are.
    void parse(QByteArrayView bytes);
    void parse(const QByteArray& bytes);  // shares the bytes instead of copying them
    void parse(const QString& text);
    // The file image: Latin-1 (UTF-8 when needed, see above) with CR LF line ends.
    QByteArray serialize() const;
    QString toText() const;

    void clear();
    bool isEmpty() const { return sections_.empty() && preamble_.empty(); }

    bool sectionExists(const QString& section) const;
    bool valueExists(const QString& section, const QString& key) const;

    // Section names in file order.
    QStringList sections() const;
    // Key names of a section in file order (duplicates included); empty when the section is missing.
    QStringList readSection(const QString& section) const;
    // Keys and values of a section in file order.
    std::vector<std::pair<QString, QString>> readSectionValues(const QString& section) const;

    // The stored value, or nullopt when the key is missing. With duplicate keys the first one counts.
    std::optional<QString> value(const QString& section, const QString& key) const;
    // The value as Latin-1 bytes (characters beyond Latin-1 become '?'), without building a QString:
    // the cheap way to get at megabytes of hexadecimal text.
    std::optional<QByteArray> valueLatin1(const QString& section, const QString& key) const;

    // Typed readers return `def` when the key is missing or its value is empty. A value that does not
    // read as the type also gives `def`, and clears *ok so that callers can report it instead of
    // silently using the default; *ok is set otherwise.
    QString readString(const QString& section, const QString& key, const QString& def = {}) const;
    qint64 readInteger(const QString& section, const QString& key, qint64 def, bool* ok = nullptr) const;
    // "1"/"0", any other integer (non-zero is true) and "true"/"false" in any case.
    bool readBool(const QString& section, const QString& key, bool def, bool* ok = nullptr) const;
    double readFloat(const QString& section, const QString& key, double def, bool* ok = nullptr) const;

    // Writers create the section (at the end) and the key (at the end of its section) when missing, and
    // otherwise replace the first occurrence in place. They refuse - return false and change nothing - names
    // and values that cannot be stored in a line-based file: a line break anywhere, an empty key, a key
    // containing '=' or starting with '[' or ';', a section containing ']'.
    bool writeString(const QString& section, const QString& key, const QString& value);
    // Stores single-byte text as it is: megabytes of hexadecimal need no round trip through UTF-16.
    bool writeLatin1(const QString& section, const QString& key, const QByteArray& value);
    bool writeInteger(const QString& section, const QString& key, qint64 value);
    bool writeBool(const QString& section, const QString& key, bool value);
    bool writeFloat(const QString& section, const QString& key, double value);

    // Removes a section with all its keys; removing a missing one does nothing.
    void eraseSection(const QString& section);
    // Removes every occurrence of the key in the section.
    void deleteKey(const QString& section, const QString& key);

private:
    // Values of an ASCII file stay slices of the file's bytes until they are changed, so loading a file
    // of huge values neither copies nor converts them.
    struct Line {
        QString key;        // empty for a line kept verbatim (comment, blank, unparsable)
        QString value;      // the value, or the verbatim line, when not a slice
        qsizetype rawPos = -1;  // >= 0: a slice of raw_; kBytesValue: the value is `bytes`
        qsizetype rawLen = 0;
        QByteArray bytes;
    };
    static constexpr qsizetype kBytesValue = -2;
    Line* lineForWrite(const QString& section, const QString& key);
    struct Section {
        QString name;
        std::vector<Line> lines;
        mutable QHash<QString, qsizetype> index;  // folded key -> first line holding it
        mutable bool indexValid = false;
    };

    static QString fold(const QString& name);
    QString text(const Line& l) const;
    QByteArrayView rawView(const Line& l) const { return QByteArrayView(raw_).sliced(l.rawPos, l.rawLen); }
    void parseText(const QString& text);
    void parseAscii();
    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
    const Line* findLine(const Section& s, const QString& key) const;
    void rebuildSectionIndex();

    QByteArray raw_;  // the parsed file when it is pure ASCII
    std::vector<Line> preamble_;  // lines before the first section
    std::vector<Section> sections_;
    QHash<QString, qsizetype> sectionIndex_;  // folded name -> position in sections_
};

}  // namespace tarvik::platform
