/*
 * Classifies connection address strings by logger generation and by transport, and turns a direct
 * address into a device path. A "G1"/"G2" prefix is stripped before the transport rules apply. COM
 * ports are looked up in ports.ini through ReadIniValue, which decodes the file with DecodeText.
 */
#include "link/Address.h"

#include "platform/Paths.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace tarvik::link {

namespace {

bool HasGenerationPrefix(const QString& a) {
    return a.startsWith(QLatin1String("G1")) || a.startsWith(QLatin1String("g1")) ||
           a.startsWith(QLatin1String("G2")) || a.startsWith(QLatin1String("g2"));
}

bool IsAsciiLetter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
}

// Files written on Windows are Latin-1; newer ones may be UTF-8.
QString DecodeText(const QByteArray& bytes) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(bytes);
    // The whole file falls back to Latin-1 on any invalid UTF-8 sequence; Latin-1 maps every byte,
    // so this decoding cannot fail.
    if (utf8.hasError())
        text = QString::fromLatin1(bytes);
    return text;
}

// One value of an INI file; section and key compare without regard to case.
QString ReadIniValue(const QString& path, const QString& section, const QString& key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QString text = DecodeText(file.readAll());
    bool inSection = false;
    // A line ends at CR LF, LF or CR. Keys before the first section header are ignored, and the
    // first matching key wins over later duplicates.
    for (QString line : text.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")))) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith(';') || line.startsWith('#'))
            continue;
        if (line.startsWith('[') && line.endsWith(']')) {
            inSection = line.mid(1, line.size() - 2).trimmed().compare(section, Qt::CaseInsensitive) == 0;
            continue;
        }
        if (!inSection)
            continue;
        const qsizetype eq = line.indexOf('=');
        // The check eq > 0 skips lines that begin with '='. An absent key and an empty value both
        // give an empty string.
        if (eq > 0 && line.left(eq).trimmed().compare(key, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

} // namespace

int32_t LoggerGeneration(const QString& Address) {
    if (Address.isEmpty())
        return 0;
    if (Address.startsWith(QLatin1String("G1")) || Address.startsWith(QLatin1String("g1")))
        return lgGen1;
    if (Address.startsWith(QLatin1String("G2")) || Address.startsWith(QLatin1String("g2")))
        return lgGen2;
    return lgUnknown;
}

QString StripGenerationPrefix(const QString& address) {
    return HasGenerationPrefix(address) ? address.mid(2) : address;
}

int32_t AddressType(const QString& AAddress, bool DefaultToPackets) {
    if (AAddress.isEmpty())
        return atDirect;
    const QString rest = StripGenerationPrefix(AAddress);
    // "/dev/" and "COM" are matched with case significant here, unlike the case-insensitive COM
    // pattern in ResolveDirectDevice.
    if (rest.startsWith(QLatin1String("/dev/")))
        return atDirect;
    if (rest.startsWith(QLatin1String("COM")))
        return atDirect;
    const qsizetype dots = rest.count('.');
    const bool letters = std::any_of(rest.begin(), rest.end(), IsAsciiLetter);
    if (!letters) {
        if (dots != 3)
            return atPhoneNumber;
        return DefaultToPackets ? atPacket : atSocket;
    }
    if (rest.startsWith('P'))
        return atPacket;
    if (rest.startsWith('R'))
        return atSocket;
    return atUnknown;
}

QString ResolveDirectDevice(const QString& address) {
    const QString rest = StripGenerationPrefix(address).trimmed();
    if (rest.startsWith(QLatin1String("/dev/")))
        return rest;
    static const QRegularExpression comPort(QStringLiteral("^COM(\\d+)$"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = comPort.match(rest);
    if (!m.hasMatch())
        return {};
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    // COM0, and numbers too large for an int, name no device.
    if (!ok || n < 1)
        return {};
    const QString mapped = ReadIniValue(platform::ConfigDir() + "/ports.ini", QStringLiteral("COM Ports"),
                                        QStringLiteral("COM%1").arg(n));
    if (!mapped.isEmpty())
        return mapped;
    // Without a mapping, COMn becomes /dev/ttyS(n-1), so COM1 becomes /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(n - 1);
}

} // namespace tarvik::link
