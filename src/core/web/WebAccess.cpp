/*
 * Checks access tokens and decides, request by request, whether the web page answers, refuses or
 * redirects. ReadTokenFile loads a token and passes it through TokenAcceptable.
 * TAccessPolicy::Decide compares presented tokens with TokensEqual and reads the cookie through
 * CookieValue; only when the policy holds no token does it fall back to HostAllowed's check of the
 * Host header. Decide only returns a decision, which the caller turns into a reply.
 */
#include "web/WebAccess.h"

#include <QCryptographicHash>
#include <QFile>
#include <QUrlQuery>

#include <cctype>

namespace tarvik::web {

bool TokenAcceptable(const QByteArray& token, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (token.size() < kMinTokenLength)
        return fail(QStringLiteral("the access token must have at least %1 characters").arg(kMinTokenLength));
    // It travels in a header, a cookie and a link as it is.
    for (const char c : token)
        if (!std::isalnum(static_cast<unsigned char>(c)) && !QByteArray("-._~+/=").contains(c))
            return fail(QStringLiteral("the access token may hold only letters, digits and - . _ ~ + / ="));
    return true;
}

std::optional<QByteArray> ReadTokenFile(const QString& fileName, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = fileName + ": the access token could not be read (" + f.errorString() + ")";
        return std::nullopt;
    }
    // Only the first line counts, read with a size bound, and surrounding whitespace such as the
    // newline is dropped before the checks.
    const QByteArray token = f.readLine(4096).trimmed();
    QString why;
    if (!TokenAcceptable(token, &why)) {
        if (error)
            *error = fileName + ": " + why;
        return std::nullopt;
    }
    return token;
}

bool TokensEqual(const QByteArray& expected, const QByteArray& given) {
    // Digests of both have the same length whatever was given, so the loop never ends early.
    const QByteArray a = QCryptographicHash::hash(expected, QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(given, QCryptographicHash::Sha256);
    // OR-ing every byte difference into one value makes the loop do the same work whether the
    // digests differ in the first byte or not at all; diff stays zero only when all 32 SHA-256
    // bytes match.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    // An empty expected token never matches, so two empty tokens do not count as equal.
    return diff == 0 && !expected.isEmpty();
}

QByteArray CookieValue(const QByteArray& cookieHeader, const QByteArray& name) {
    // Parts are split on ';' and trimmed; the first part whose name matches exactly,
    // case-sensitively, is returned, and parts without '=' or with an empty name are skipped.
    // Example: "a=1; tarvik_token = XYZ" with name "tarvik_token" gives "XYZ".
    for (const QByteArray& part : cookieHeader.split(';')) {
        const QByteArray p = part.trimmed();
        const auto eq = p.indexOf('=');
        if (eq > 0 && p.left(eq).trimmed() == name)
            return p.mid(eq + 1).trimmed();
    }
    return {};
}

bool TAccessPolicy::HostAllowed(const QByteArray& host) const {
    // The Host header must be one of the three loopback names followed by this port, compared
    // case-insensitively; a bare name passes only on port 80, which browsers leave out. With port
    // 8080, "LOCALHOST:8080" passes while "localhost" and "example.test:8080" do not.
    const QByteArray port = ':' + QByteArray::number(port_);
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        const QByteArray n(name);
        if (host.compare(n + port, Qt::CaseInsensitive) == 0 || (port_ == 80 && host.compare(n, Qt::CaseInsensitive) == 0))
            return true;
    }
    return false;
}

TAccessDecision TAccessPolicy::Decide(const TAccessRequest& request) const {
    TAccessDecision d;
    if (token_.isEmpty()) {
        if (!HostAllowed(request.Host)) {
            d.Kind = TAccessDecision::Refuse;
            d.Status = 403;
            d.Message = QStringLiteral("This page answers only under the address it listens on.");
        }
        return d;
    }
    QUrlQuery query(request.Url);
    // A token in the query is checked before header and cookie: a wrong one is refused at once, a
    // right one gets a 303 to the same path with the remaining query plus a cookie holding the
    // token. Example: "/site?logger=3&token=T" is sent on to "/site?logger=3".
    if (query.hasQueryItem(QLatin1String(kTokenQuery))) {
        const QByteArray given = query.queryItemValue(QLatin1String(kTokenQuery), QUrl::FullyDecoded).toUtf8();
        if (!TokensEqual(token_, given)) {
            d.Kind = TAccessDecision::Refuse;
            d.Status = 401;
            d.Message = QStringLiteral("The access token is wrong.");
            return d;
        }
        query.removeAllQueryItems(QLatin1String(kTokenQuery));
        QUrl next;
        next.setPath(request.Url.path().isEmpty() ? QStringLiteral("/") : request.Url.path());
        next.setQuery(query);
        d.Kind = TAccessDecision::Redirect;
        d.Status = 303;
        d.Location = next.toEncoded();
        d.SetCookie = QByteArray(kTokenCookie) + '=' + token_ + "; Path=/; HttpOnly; SameSite=Strict";
        return d;
    }
    QByteArray given;
    // When the Authorization header starts with "Bearer " the cookie is not read at all, even if
    // the header's token turns out wrong.
    if (request.Authorization.startsWith("Bearer "))
        given = request.Authorization.mid(7).trimmed();
    else
        given = CookieValue(request.Cookie, kTokenCookie);
    if (given.isEmpty() || !TokensEqual(token_, given)) {
        d.Kind = TAccessDecision::Refuse;
        d.Status = 401;
        d.Message = given.isEmpty() ? QStringLiteral("This page needs its access token.")
                                    : QStringLiteral("The access token is wrong.");
    }
    return d;
}

} // namespace tarvik::web
