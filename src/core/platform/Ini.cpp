/*
 * Keeps an INI document in memory as an ordered list of lines: a preamble before the first header,
 * then sections, each a vector of Line records that hold either a key with its value or a verbatim
 * line. Loading checks the size and text content, then parse picks a byte parser for pure-ASCII
 * input, whose values stay slices of the shared raw_ buffer, or a text parser for anything else.
 * Lookups go through a folded-name hash for sections and a per-section key hash built lazily;
 * writers and deletions keep or invalidate those tables. serialize walks the same lines back out
 * as Latin-1 or UTF-8.
 */
#include "platform/Ini.h"
#include "platform/TextFile.h"

#include "platform/RealText.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tarvik::platform {

namespace {

// Files larger than this are not settings files; refusing them keeps a mistaken pick from eating memory.
constexpr qint64 kMaxFileSize = qint64(1) << 30;

// Detects pure 7-bit input by ORing the bytes eight at a time and testing every high bit once at
// the end. A single byte such as 0xC3 anywhere leaves bit 7 set in its lane and makes the result
// false. memcpy reads each word without any alignment requirement.
bool IsAscii(const QByteArray& bytes) {
    const char* p = bytes.constData();
    const qsizetype n = bytes.size();
    uint64_t bits = 0;
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        bits |= w;
    }
    // The tail of fewer than eight bytes is folded into the lowest lane, which the mask tests too.
    for (; i < n; ++i) bits |= uint8_t(p[i]);
    return (bits & 0x8080808080808080ull) == 0;
}

// Both characters count, since a lone CR also ends a line when the file is read back.
bool HasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

// True when every character fits in one Latin-1 byte. An OR over all code units vectorises well, which
// matters for values of many megabytes.
bool FitsLatin1(QStringView s) {
    char16_t bits = 0;
    for (const QChar c : s) bits |= c.unicode();
    // Example: 'é' (0xE9) ORed with 'A' (0x41) gives 0xE9, which fits. Any code unit of 0x100 or
    // above sets a bit above the low byte and fails.
    return bits <= 0xFF;
}


}  // namespace

// Section and key tables are keyed on case-folded names, so "PORT" and "port" find the same entry;
// every insert and lookup goes through this.
QString IniFile::fold(const QString& name) { return name.toCaseFolded(); }

// raw_ is emptied too, which holds only because every Line that slices it is dropped with the
// vectors.
void IniFile::clear() {
    raw_.clear();
    preamble_.clear();
    sections_.clear();
    sectionIndex_.clear();
}

bool IniFile::load(const QString& path, QString* error, const QString& kind) {
    QFile f(path);
    if (!f.exists()) {
        if (error) *error = path + ": the file does not exist";
        return false;
    }
    // Unbuffered: the whole file is read straight into its buffer, with no intermediate copy.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (error) *error = path + ": could not be opened (" + f.errorString() + ")";
        return false;
    }
    const qint64 size = f.size();
    if (size > kMaxFileSize) {
        if (error) *error = path + ": the file is too large for a settings file";
        return false;
    }
    // The buffer is sized once from the file size and filled by repeated reads, since one read may
    // return fewer bytes. A read of zero or an error stops the loop, and the size check below
    // reports it.
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    qint64 got = 0;
    while (got < size) {
        const qint64 n = f.read(bytes.data() + got, size - got);
        if (n <= 0) break;
        got += n;
    }
    if (got != size || f.error() != QFileDevice::NoError) {
        if (error) *error = path + ": could not be read (" + f.errorString() + ")";
        return false;
    }
    // WhyNotText gets the bytes before any parsing, and a non-empty answer is the whole error
    // message. The current content is still untouched, because parse runs only after every check
    // has passed.
    if (const QString why = WhyNotText(path, bytes, kind); !why.isEmpty()) {
        if (error)
            *error = why;
        return false;
    }
    parse(bytes);
    return true;
}

bool IniFile::save(const QString& path, QString* error) const {
    // QSaveFile writes to a temporary file, and commit replaces the target only after all bytes
    // are written. On any failure cancelWriting discards the temporary, leaving the existing file
    // as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) {
        if (error) *error = path + ": could not be written (" + f.errorString() + ")";
        return false;
    }
    const QByteArray bytes = serialize();
    if (f.write(bytes) != bytes.size() || !f.commit()) {
        if (error) *error = path + ": could not be written (" + f.errorString() + ")";
        f.cancelWriting();
        return false;
    }
    return true;
}

// The view is copied into an owned QByteArray so that an ASCII file can keep it as raw_ beyond the
// caller's buffer.
void IniFile::parse(QByteArrayView bytes) { parse(bytes.toByteArray()); }

void IniFile::parse(const QByteArray& bytes) {
    // clear must run before raw_ is assigned, because parseAscii appends to the existing vectors
    // and its slices index into raw_. Non-ASCII input is decoded first and parsed as text, which
    // clears on its own.
    if (IsAscii(bytes)) {
        clear();
        raw_ = bytes;
        parseAscii();
    } else {
        parseText(DecodeText(QByteArrayView(bytes)));
    }
}

void IniFile::parse(const QString& text) { parseText(text); }

// Both parsers classify a line the same way: "[name]" starts a section, "key=value" with a non-empty key
// is a value, anything else (comments, blanks, stray text) is kept verbatim.
void IniFile::parseAscii() {
    // target points at the vector the next lines go to. It is reset right after every push_back to
    // sections_, since that push can move the existing Section objects.
    std::vector<Line>* target = &preamble_;
    const char* base = raw_.constData();
    const qsizetype size = raw_.size();
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    qsizetype pos = 0;
    while (pos < size) {
        // memchr finds each LF in one pass, and a last line without one ends at size. A trailing
        // CR is dropped, so "a=1\r\n" and "a=1\n" give the same line.
        const void* nlp = std::memchr(base + pos, '\n', size_t(size - pos));
        qsizetype nl = nlp ? static_cast<const char*>(nlp) - base : size;
        qsizetype lineEnd = nl;
        if (lineEnd > pos && base[lineEnd - 1] == '\r')
            --lineEnd;
        // A lone CR ends a line too (old Mac files); no value can then hold one, so every value read can
        // be written back.
        if (const void* crp = lineEnd > pos ? std::memchr(base + pos, '\r', size_t(lineEnd - pos)) : nullptr) {
            // Setting nl to the CR makes pos skip just that CR, so the text after it is parsed as
            // the next line.
            lineEnd = static_cast<const char*>(crp) - base;
            nl = lineEnd;
        }
        // b..e is the line without surrounding blanks, while lineStart..lineEnd keeps the leading
        // blanks for a verbatim line.
        qsizetype b = pos, e = lineEnd;
        while (b < e && isSpace(base[b]))
            ++b;
        while (e > b && isSpace(base[e - 1]))
            --e;
        const qsizetype lineStart = pos;
        pos = nl + 1;
        // Example: "  [ Ports ]" gives the name "Ports" under the key fold("Ports"). The header
        // line itself is not stored, as toText writes one header per Section.
        if (e - b >= 2 && base[b] == '[' && base[e - 1] == ']') {
            const QString name = QString::fromLatin1(base + b + 1, e - b - 2).trimmed();
            const QString key = fold(name);
            auto it = sectionIndex_.constFind(key);
            if (it != sectionIndex_.constEnd()) {
                target = &sections_[*it].lines;
            } else {
                sectionIndex_.insert(key, qsizetype(sections_.size()));
                sections_.push_back(Section{name, {}, {}, false});
                target = &sections_.back().lines;
            }
            continue;
        }
        // Lines starting with ';' or '#' are comments even when they contain '='. A line whose
        // first non-blank is '=' has no key. Both fall through to the verbatim case.
        if (e > b && base[b] != ';' && base[b] != '#') {
            const void* eqp = std::memchr(base + b, '=', size_t(e - b));
            if (eqp && eqp != base + b) {
                const qsizetype eq = static_cast<const char*>(eqp) - base;
                qsizetype ke = eq;
                while (ke > b && isSpace(base[ke - 1])) --ke;
                qsizetype vb = eq + 1;
                while (vb < e && isSpace(base[vb])) ++vb;
                if (ke > b) {
                    // Only the key is converted; the value is stored as a position and length in
                    // raw_. Example: "Rate = 9600" gives key "Rate", with rawPos at '9' and rawLen
                    // 4, and the blanks around '=' dropped.
                    target->push_back(Line{QString::fromLatin1(base + b, ke - b), QString(), vb, e - vb});
                    continue;
                }
            }
        }
        // Verbatim lines are slices from the line start up to the line end, leading blanks
        // included.
        target->push_back(Line{QString(), QString(), lineStart, lineEnd - lineStart});
    }
}

void IniFile::parseText(const QString& text) {
    // Dropping raw_ here turns every value into an owned QString, stored with rawPos left at -1.
    clear();
    std::vector<Line>* target = &preamble_;
    const QStringView all(text);
    qsizetype pos = 0;
    // Byte-order marks left after decoding (a file saved with two) would be written as one and read back
    // as none: they carry nothing, so none is kept.
    while (pos < all.size() && all[pos] == QChar(0xFEFF))
        ++pos;
    const qsizetype size = all.size();
    while (pos < size) {
        qsizetype nl = all.indexOf(QLatin1Char('\n'), pos);
        if (nl < 0)
            nl = size;
        QStringView line = all.sliced(pos, nl - pos);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        // A lone CR ends a line, as in the byte parser.
        if (const qsizetype cr = line.indexOf(QLatin1Char('\r')); cr >= 0) {
            line = line.first(cr);
            nl = pos + cr;
        }
        pos = nl + 1;
        const QStringView t = line.trimmed();
        if (t.size() >= 2 && t.front() == QLatin1Char('[') && t.back() == QLatin1Char(']')) {
            const QString name = t.sliced(1, t.size() - 2).trimmed().toString();
            const QString key = fold(name);
            auto it = sectionIndex_.constFind(key);
            if (it != sectionIndex_.constEnd()) {
                // A repeated section continues the first one, as lookups only ever see one.
                target = &sections_[*it].lines;
            } else {
                sectionIndex_.insert(key, qsizetype(sections_.size()));
                sections_.push_back(Section{name, {}, {}, false});
                target = &sections_.back().lines;
            }
            continue;
        }
        const qsizetype eq = (t.isEmpty() || t.front() == QLatin1Char(';') || t.front() == QLatin1Char('#'))
                                 ? -1
                                 : t.indexOf(QLatin1Char('='));
        if (eq > 0) {
            QStringView k = t.first(eq).trimmed();
            if (!k.isEmpty()) {
                // Key and value are trimmed copies; the value goes in value with rawPos at its
                // default of -1.
                target->push_back(Line{k.toString(), t.sliced(eq + 1).trimmed().toString()});
                continue;
            }
        }
        // The untrimmed line is kept in value under an empty key, so blanks and indentation
        // survive.
        target->push_back(Line{QString(), line.toString()});
    }
}

// Resolves the three storage forms of a value: Latin-1 bytes from a writer, an owned QString, or a
// slice of raw_. A slice is ASCII, so it reads the same as Latin-1.
QString IniFile::text(const Line& l) const {
    if (l.rawPos == kBytesValue) return QString::fromLatin1(l.bytes);
    if (l.rawPos < 0) return l.value;
    const QByteArrayView v = rawView(l);
    return QString::fromLatin1(v.data(), v.size());
}

QString IniFile::toText() const {
    QString out;
    auto put = [&](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            // Lines with an empty key are written as their stored text alone. Key lines become
            // key=value with no blanks around '=', whatever the file had.
            if (!l.key.isEmpty()) {
                out += l.key;
                out += QLatin1Char('=');
            }
            out += text(l);
            out += QLatin1String("\r\n");
        }
    };
    put(preamble_);
    for (const Section& s : sections_) {
        out += QLatin1Char('[');
        out += s.name;
        out += QLatin1String("]\r\n");
        put(s.lines);
    }
    return out;
}

QByteArray IniFile::serialize() const {
    bool latin1 = true;
    qsizetype total = 0;
    // The first pass decides whether every name and value fits Latin-1 and counts output bytes, so
    // the buffer is reserved once. Each line adds 3 for '=' and CR LF, and each header adds 4 for
    // the brackets and CR LF. "Rate" with "9600" needs 4+4+3 = 11 bytes, exactly "Rate=9600\r\n".
    // Keyless lines use one byte fewer, so the total is an upper bound.
    auto scan = [&](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            // Slices come from an ASCII file and always fit.
            latin1 = latin1 && FitsLatin1(l.key) && (l.rawPos >= 0 || l.rawPos == kBytesValue || FitsLatin1(l.value));
            total += l.key.size() + (l.rawPos >= 0 ? l.rawLen : l.rawPos == kBytesValue ? l.bytes.size() : l.value.size()) + 3;
        }
    };
    scan(preamble_);
    for (const Section& s : sections_) {
        latin1 = latin1 && FitsLatin1(s.name);
        total += s.name.size() + 4;
        scan(s.lines);
    }
    // Any character beyond Latin-1 sends the whole document through toText as UTF-8, with no
    // byte-order mark.
    if (!latin1) return toText().toUtf8();

    QByteArray out;
    out.reserve(total);
    auto put = [&](const std::vector<Line>& lines) {
        for (const Line& l : lines) {
            if (!l.key.isEmpty()) {
                out += l.key.toLatin1();
                out += '=';
            }
            if (l.rawPos >= 0)
                out += rawView(l);
            else if (l.rawPos == kBytesValue)
                out += l.bytes;
            else
                out += l.value.toLatin1();
            out += "\r\n";
        }
    };
    put(preamble_);
    for (const Section& s : sections_) {
        out += '[';
        out += s.name.toLatin1();
        out += "]\r\n";
        put(s.lines);
    }
    // Single-byte text whose bytes also read as UTF-8 ("Ã©") would come back as other characters; such a
    // file is written as UTF-8 with a byte-order mark, which reads back exactly.
    bool highBytes = false;
    // Only output with bytes of 0x80 or above can be mistaken for UTF-8; pure ASCII output is
    // returned unchanged.
    for (char c : out)
        if (static_cast<unsigned char>(c) >= 0x80) {
            highBytes = true;
            break;
        }
    if (highBytes) {
        // The Latin-1 bytes are decoded only to test them. When they decode without error, the
        // document is rebuilt through toText, encoded as UTF-8 and prefixed with the byte-order
        // mark.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = utf8.decode(out);
        if (!utf8.hasError()) return QByteArray("\xEF\xBB\xBF") + toText().toUtf8();
    }
    return out;
}

IniFile::Section* IniFile::findSection(const QString& name) {
    // Names are trimmed and folded as at parse time, so " ports " finds a section read as
    // "[Ports]".
    auto it = sectionIndex_.constFind(fold(name.trimmed()));
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

const IniFile::Section* IniFile::findSection(const QString& name) const {
    auto it = sectionIndex_.constFind(fold(name.trimmed()));
    return it == sectionIndex_.constEnd() ? nullptr : &sections_[*it];
}

const IniFile::Line* IniFile::findLine(const Section& s, const QString& key) const {
    // The index is built on the first lookup after it was invalidated and cached in the Section's
    // mutable fields, which lets const readers fill it.
    if (!s.indexValid) {
        s.index.clear();
        s.index.reserve(qsizetype(s.lines.size()));
        // Backwards, so that the first of duplicate keys ends up in the table.
        for (qsizetype i = qsizetype(s.lines.size()) - 1; i >= 0; --i) {
            const Line& l = s.lines[size_t(i)];
            if (!l.key.isEmpty()) s.index.insert(fold(l.key), i);
        }
        s.indexValid = true;
    }
    auto it = s.index.constFind(fold(key.trimmed()));
    return it == s.index.constEnd() ? nullptr : &s.lines[size_t(*it)];
}

bool IniFile::sectionExists(const QString& section) const { return findSection(section) != nullptr; }

bool IniFile::valueExists(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    return s && findLine(*s, key);
}

QStringList IniFile::sections() const {
    QStringList names;
    names.reserve(qsizetype(sections_.size()));
    for (const Section& s : sections_) names << s.name;
    return names;
}

QStringList IniFile::readSection(const QString& section) const {
    // Keys come from the lines directly, not from the index, so duplicates appear in file order.
    QStringList keys;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty()) keys << l.key;
    return keys;
}

std::vector<std::pair<QString, QString>> IniFile::readSectionValues(const QString& section) const {
    std::vector<std::pair<QString, QString>> values;
    if (const Section* s = findSection(section))
        for (const Line& l : s->lines)
            if (!l.key.isEmpty()) values.emplace_back(l.key, text(l));
    return values;
}

std::optional<QString> IniFile::value(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return std::nullopt;
    const Line* l = findLine(*s, key);
    if (!l) return std::nullopt;
    return text(*l);
}

std::optional<QByteArray> IniFile::valueLatin1(const QString& section, const QString& key) const {
    const Section* s = findSection(section);
    if (!s) return std::nullopt;
    const Line* l = findLine(*s, key);
    if (!l) return std::nullopt;
    // Bytes from writeLatin1 are returned as written, and a slice is copied out of raw_ as it
    // stands; only an owned QString value is converted.
    if (l->rawPos == kBytesValue) return l->bytes;
    return l->rawPos >= 0 ? rawView(*l).toByteArray() : l->value.toLatin1();
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    auto v = value(section, key);
    return v ? *v : def;
}

qint64 IniFile::readInteger(const QString& section, const QString& key, qint64 def, bool* ok) const {
    // *ok is set first, so a missing or blank value returns def as success. Only text that
    // ParseInteger rejects, such as "12a" or a number beyond qint64, clears it.
    if (ok) *ok = true;
    auto v = value(section, key);
    if (!v || v->trimmed().isEmpty()) return def;
    if (auto n = ParseInteger(*v)) return *n;
    if (ok) *ok = false;
    return def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def, bool* ok) const {
    if (ok) *ok = true;
    auto v = value(section, key);
    if (!v || v->trimmed().isEmpty()) return def;
    // Integers are tried first, so "2" and "-1" read true and "0" false. "TRUE" and "false" are
    // then matched without regard to case, and "yes" clears *ok.
    if (auto n = ParseInteger(*v)) return *n != 0;
    const QString t = v->trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
    if (ok) *ok = false;
    return def;
}

double IniFile::readFloat(const QString& section, const QString& key, double def, bool* ok) const {
    if (ok) *ok = true;
    auto v = value(section, key);
    if (!v || v->trimmed().isEmpty()) return def;
    // ParseReal accepts only '.' as the separator, so "1,5" returns def with *ok cleared.
    if (auto d = ParseReal(*v)) return *d;
    if (ok) *ok = false;
    return def;
}

IniFile::Line* IniFile::lineForWrite(const QString& section, const QString& key) {
    const QString sec = section.trimmed();
    const QString k = key.trimmed();
    // Line breaks are checked on the untrimmed names and the other rules on the trimmed ones,
    // which are what gets stored. A key starting with '[' would read back as a header, and one
    // starting with ';' or '#' as a comment.
    if (HasLineBreak(section) || sec.contains(QLatin1Char(']')) || HasLineBreak(key) || k.isEmpty() ||
        k.contains(QLatin1Char('=')) || k.startsWith(QLatin1Char('[')) || k.startsWith(QLatin1Char(';')) ||
        k.startsWith(QLatin1Char('#')))
        return nullptr;
    Section* s = findSection(sec);
    // A new section goes at the end, with its table entry at its position in sections_. Its key
    // index starts invalid and is built on the first lookup.
    if (!s) {
        sectionIndex_.insert(fold(sec), qsizetype(sections_.size()));
        sections_.push_back(Section{sec, {}, {}, false});
        s = &sections_.back();
    }
    // findLine gives a const pointer into s->lines, and its offset from data() recovers the same
    // element for writing.
    if (const Line* l = findLine(*s, k)) return &s->lines[size_t(l - s->lines.data())];
    s->lines.push_back(Line{k, QString()});
    // An index that is already built gets the new line at its position; an invalid one will
    // include it when rebuilt.
    if (s->indexValid) s->index.insert(fold(k), qsizetype(s->lines.size()) - 1);
    return &s->lines.back();
}

bool IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    if (HasLineBreak(value)) return false;
    Line* line = lineForWrite(section, key);
    if (!line) return false;
    line->value = value.trimmed();
    // Clearing the slice fields makes text() read value from now on, so the line no longer depends
    // on raw_.
    line->rawPos = -1;
    line->rawLen = 0;
    line->bytes.clear();
    return true;
}

bool IniFile::writeLatin1(const QString& section, const QString& key, const QByteArray& value) {
    if (value.contains('\n') || value.contains('\r')) return false;
    Line* line = lineForWrite(section, key);
    if (!line) return false;
    line->value.clear();
    // The bytes are trimmed like a string value and never converted to UTF-16; kBytesValue marks
    // them as the value.
    line->bytes = value.trimmed();
    line->rawPos = kBytesValue;
    line->rawLen = 0;
    return true;
}

bool IniFile::writeInteger(const QString& section, const QString& key, qint64 value) {
    return writeString(section, key, QString::number(value));
}

bool IniFile::writeBool(const QString& section, const QString& key, bool value) {
    return writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::writeFloat(const QString& section, const QString& key, double value) {
    return writeString(section, key, FormatReal(value));
}

void IniFile::rebuildSectionIndex() {
    sectionIndex_.clear();
    for (qsizetype i = 0; i < qsizetype(sections_.size()); ++i) sectionIndex_.insert(fold(sections_[size_t(i)].name), i);
}

void IniFile::eraseSection(const QString& section) {
    auto it = sectionIndex_.constFind(fold(section.trimmed()));
    if (it == sectionIndex_.constEnd()) return;
    // Erasing shifts every later section down by one, so the whole name table is rebuilt rather
    // than patched.
    sections_.erase(sections_.begin() + *it);
    rebuildSectionIndex();
}

void IniFile::deleteKey(const QString& section, const QString& key) {
    Section* s = findSection(section);
    if (!s) return;
    const QString k = fold(key.trimmed());
    const auto before = s->lines.size();
    // Every line whose folded key matches is removed in one pass, keeping the order of the rest.
    // Any removal shifts line positions, so the section's key index is marked stale.
    s->lines.erase(std::remove_if(s->lines.begin(), s->lines.end(),
                                  [&](const Line& l) { return !l.key.isEmpty() && fold(l.key) == k; }),
                   s->lines.end());
    if (s->lines.size() != before) s->indexValid = false;
}

}  // namespace tarvik::platform
