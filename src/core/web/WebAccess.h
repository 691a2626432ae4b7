#pragma once
// Who may read the web page. On loopback without a token: this computer's browsers, and only under the
// server's own host name (a page elsewhere that points a name of its own at 127.0.0.1 is refused). With a
// token: whoever presents it, as "Authorization: Bearer TOKEN" or as the cookie "tarvik_token" that a link
// with "?token=TOKEN" sets once (the answer sends the browser on to the same page without it).

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvik::web {

inline constexpr const char* kTokenCookie = "tarvik_token";
inline constexpr const char* kTokenQuery = "token";
inline constexpr int kMinTokenLength = 16;

// The token of a file: its first line, trimmed. Nullopt with *error naming the file when it cannot be read
// or the token is too short to guard anything.
std::optional<QByteArray> ReadTokenFile(const QString& fileName, QString* error);
// Whether a token is long enough; *error says why not.
bool TokenAcceptable(const QByteArray& token, QString* error);

// Equal in a time that does not depend on where they differ (nor on the length of the given one).
bool TokensEqual(const QByteArray& expected, const QByteArray& given);

// The value of one cookie of a Cookie header.
QByteArray CookieValue(const QByteArray& cookieHeader, const QByteArray& name);

struct TAccessRequest {
    QUrl Url;                  // path and query as asked
    QByteArray Host;           // the Host header
    QByteArray Authorization;  // the Authorization header
    QByteArray Cookie;         // the Cookie header
};

struct TAccessDecision {
    enum TKind { Allow, Redirect, Refuse } Kind = Allow;
    int Status = 200;          // 303 with Redirect; 401 or 403 with Refuse
    QByteArray Location;       // Redirect: the same page without the token
    QByteArray SetCookie;      // Redirect: the cookie that carries the token from now on
    QString Message;           // Refuse: what the person is told
};

class TAccessPolicy {
public:
    // `token` empty: none needed (loopback only). `port`: the one listened on, for the host check.
    TAccessPolicy(QByteArray token, quint16 port) : token_(std::move(token)), port_(port) {}
    bool NeedsToken() const { return !token_.isEmpty(); }
    TAccessDecision Decide(const TAccessRequest& request) const;

private:
    bool HostAllowed(const QByteArray& host) const;
    QByteArray token_;
    quint16 port_ = 0;
};

} // namespace tarvik::web
