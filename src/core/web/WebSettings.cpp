/*
 * Converts the web listen setting between text and an address with a port. ParseListen reads
 * HOST:PORT text, Text writes it back with an IPv6 host in brackets, BaseUrl gives a URL a browser
 * on this computer can open, and ProjectWebListen reads the project's setting and falls back to
 * the default.
 */
#include "web/WebSettings.h"

#include "platform/Ini.h"
#include "project/ProjectList.h"

namespace tarvik::web {

// The brackets keep the port's colon unambiguous: ::1 with port 8088 gives "[::1]:8088".
QString TListen::Text() const {
    const QString host = Address.protocol() == QAbstractSocket::IPv6Protocol ? '[' + Address.toString() + ']'
                                                                              : Address.toString();
    return host + ':' + QString::number(Port);
}

QUrl TListen::BaseUrl() const {
    TListen reach = *this;
    if (Address == QHostAddress(QHostAddress::AnyIPv4) || Address == QHostAddress(QHostAddress::Any))
        reach.Address = QHostAddress(QHostAddress::LocalHost);
    else if (Address == QHostAddress(QHostAddress::AnyIPv6))
        reach.Address = QHostAddress(QHostAddress::LocalHostIPv6);
    return QUrl(QStringLiteral("http://") + reach.Text() + '/');
}

std::optional<TListen> ParseListen(const QString& text, QString* error) {
    auto fail = [&](const QString& why) -> std::optional<TListen> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString t = text.trimmed();
    QString host = t, port;
    if (t.startsWith('[')) {
        const auto close = t.indexOf(']');
        if (close < 0)
            return fail(QStringLiteral("'%1' is not HOST:PORT (a ']' is missing)").arg(t));
        host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return fail(QStringLiteral("'%1' is not HOST:PORT").arg(t));
            port = rest.mid(1);
        }
    } else if (t.count(':') == 1) {
        host = t.section(':', 0, 0);
        port = t.section(':', 1);
    }
    TListen listen;
    // Apart from "localhost" in any case, setAddress accepts only IP literals, so host names are
    // refused.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        listen.Address = QHostAddress(QHostAddress::LocalHost);
    else if (!listen.Address.setAddress(host))
        return fail(QStringLiteral("'%1' is not an address to listen on (HOST:PORT, HOST an IP address)").arg(t));
    if (!port.isEmpty()) {
        bool ok = false;
        // "-1" fails the conversion and 70000 exceeds 65535, so both are refused; 0 is accepted
        // and asks the system to choose a port.
        const uint p = port.toUInt(&ok);
        if (!ok || p > 65535)
            return fail(QStringLiteral("'%1': the port must be a number from 0 to 65535").arg(t));
        listen.Port = quint16(p);
    }
    return listen;
}

// The default is used when there is no folder, the settings cannot be loaded, or the value is
// blank. The text is returned unparsed.
QString ProjectWebListen(const QString& projectFolder) {
    platform::IniFile ini;
    if (projectFolder.isEmpty() || !ini.load(project::ProjectSettingsFileForFolder(projectFolder)))
        return QString::fromLatin1(kDefaultWebListen);
    const QString v = ini.readString(QStringLiteral("Web"), QStringLiteral("Listen")).trimmed();
    return v.isEmpty() ? QString::fromLatin1(kDefaultWebListen) : v;
}

} // namespace tarvik::web
