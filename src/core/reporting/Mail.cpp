/*
 * Sends one plain-text e-mail over SMTP through libcurl, which is loaded at run time rather than
 * linked. SendMail first checks the settings and asks LibCurl for the function table. LibCurl
 * loads the library once and keeps the table and any load failure in statics. SendMail then builds
 * the headers and a CRLF body in one byte array. curl reads that array through ReadBody, which
 * moves a cursor held in an Upload. The curl handle and the recipient list are freed before the
 * result is checked, so both success and failure release them.
 */
#include "reporting/Mail.h"

#include "platform/SystemLibrary.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QLocale>

#include <curl/curl.h>

#include <cstring>

namespace tarvik::reporting {

namespace {

// Cursor over the finished message; pos counts the bytes already handed to curl and never exceeds
// data.size().
struct Upload {
    QByteArray data;
    qsizetype pos = 0;
};

// curl read callback: copies at most size*nitems bytes starting at pos. Once pos reaches the end
// it returns 0, which tells curl the upload is complete. Example: a 5000-byte message with room
// for 16384 gives 5000 on the first call and 0 on the second.
size_t ReadBody(char* buffer, size_t size, size_t nitems, void* user) {
    auto* up = static_cast<Upload*>(user);
    const size_t room = size * nitems;
    const size_t left = static_cast<size_t>(up->data.size() - up->pos);
    const size_t n = std::min(room, left);
    std::memcpy(buffer, up->data.constData() + up->pos, n);
    up->pos += static_cast<qsizetype>(n);
    return n;
}

// CRLF is replaced first so that the pair becomes one blank and not two.
QString OneLine(QString s) {
    s.replace("\r\n", " ");
    s.replace('\r', ' ');
    s.replace('\n', ' ');
    return s;
}

// Any character above 126 turns the whole text into one UTF-8 Base64 encoded-word; otherwise the
// text goes out as its Latin-1 bytes, so "Scanner System" stays unchanged.
QByteArray EncodeHeader(const QString& text) {
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() > 126) ascii = false;
    if (ascii) return text.toLatin1();
    return "=?UTF-8?B?" + text.toUtf8().toBase64() + "?=";
}

// The mail client, opened when the first e-mail goes out: only notifications need it. Its option setter
// is a macro of the header, so the table's names differ from the library's.
struct TLibCurl {
    decltype(&::curl_global_init) global_init = nullptr;
    decltype(&::curl_easy_init) easy_init = nullptr;
    decltype(&::curl_easy_setopt) easy_setopt = nullptr;
    decltype(&::curl_easy_perform) easy_perform = nullptr;
    decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&::curl_easy_strerror) easy_strerror = nullptr;
    decltype(&::curl_slist_append) slist_append = nullptr;
    decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

// Nullptr with *error when the library cannot be loaded.
const TLibCurl* LibCurl(QString* error) {
    // The lambda below runs only on the first call, because it initialises a function-local
    // static. A failed load is therefore never retried, and every later call gets the same failure
    // text.
    static TLibCurl api;
    static QString failure;
    static const bool loaded = [] {
        auto symbol = [](const char* name, auto* slot) {
            // Pairs a symbol name with the address of its slot, cast so that OpenSystemLibrary can
            // fill slots of any function type.
            return platform::TLibrarySymbol{name, reinterpret_cast<QFunctionPointer*>(slot)};
        };
        // The library's interface has kept this name since curl 7.16.
        if (!platform::OpenSystemLibrary(
                "libcurl.so.4",
                {symbol("curl_global_init", &api.global_init), symbol("curl_easy_init", &api.easy_init),
                 symbol("curl_easy_setopt", &api.easy_setopt), symbol("curl_easy_perform", &api.easy_perform),
                 symbol("curl_easy_cleanup", &api.easy_cleanup), symbol("curl_easy_strerror", &api.easy_strerror),
                 symbol("curl_slist_append", &api.slist_append),
                 symbol("curl_slist_free_all", &api.slist_free_all)},
                &failure))
            return false;
        // Runs once, after every symbol has resolved and before any handle is created.
        api.global_init(CURL_GLOBAL_DEFAULT);
        return true;
    }();
    if (!loaded && error)
        *error = failure;
    return loaded ? &api : nullptr;
}

}  // namespace

bool SendMail(const TMailSettings& s, const QString& from, const QString& to, const QString& subject,
              const QString& body, QString* error) {
    if (!s.Configured()) {
        if (error) *error = "No mail server is set in scanner.ini.";
        return false;
    }
    QString why;
    // Loading happens only here, so a system without the library fails only when mail is actually
    // sent.
    const TLibCurl* lib = LibCurl(&why);
    if (!lib) {
        if (error) *error = "The notification e-mail could not be sent: the mail client is not installed: " + why;
        return false;
    }
    const QString cleanFrom = OneLine(from).trimmed();
    const QString cleanTo = OneLine(to).trimmed();
    const QString cleanSubject = OneLine(subject);
    QByteArray message;
    // The C locale keeps day and month names in English whatever the system locale is; "t" appends
    // the time zone abbreviation.
    message += "Date: " + QLocale::c().toString(QDateTime::currentDateTime(), "ddd, dd MMM yyyy hh:mm:ss t").toLatin1() + "\r\n";
    // Only the display name may be encoded; the address is placed inside angle brackets as Latin-1
    // once its line breaks are gone.
    message += "From: " + EncodeHeader(OneLine(s.SenderName)) + " <" + cleanFrom.toLatin1() + ">\r\n";
    message += "To: <" + cleanTo.toLatin1() + ">\r\n";
    message += "Subject: " + EncodeHeader(cleanSubject) + "\r\n";
    // The subject identifies the message; a Message-ID needs an address form, so it carries its digest.
    message += "Message-ID: <" +
               QCryptographicHash::hash(cleanSubject.toUtf8(), QCryptographicHash::Sha1).toHex() + "@tarvik>\r\n";
    message += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n\r\n";
    // Everything is first reduced to LF and then expanded to CRLF, so mixed input such as
    // "a\r\nb\nc" becomes "a\r\nb\r\nc" without doubled CRs.
    QString text = body;
    text.replace("\r\n", "\n");
    text.replace('\n', "\r\n");
    // A line holding a single "." would end the message early.
    text.replace("\r\n.\r\n", "\r\n..\r\n");
    message += text.toUtf8() + "\r\n";

    CURL* curl = lib->easy_init();
    if (!curl) {
        if (error) *error = "The mail client could not be started.";
        return false;
    }
    // up lives on this stack frame, and curl reads it through the READDATA pointer until
    // easy_perform returns.
    Upload up{message, 0};
    // These arrays stay in scope until perform returns, because the options below are given their
    // constData pointers.
    const QByteArray url = s.Url.toUtf8();
    const QByteArray user = s.User.toUtf8();
    const QByteArray password = s.Password.toUtf8();
    const QByteArray mailFrom = "<" + cleanFrom.toUtf8() + ">";
    const QByteArray rcpt = "<" + cleanTo.toUtf8() + ">";
    // A one-element recipient list; its address is wrapped in angle brackets just as MAIL FROM is.
    curl_slist* recipients = lib->slist_append(nullptr, rcpt.constData());
    lib->easy_setopt(curl, CURLOPT_URL, url.constData());
    if (!user.isEmpty()) {
        lib->easy_setopt(curl, CURLOPT_USERNAME, user.constData());
        lib->easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    }
    // CURLUSESSL_ALL makes the transfer fail unless TLS is established; without RequireTls this
    // option is not set at all.
    if (s.RequireTls) lib->easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    lib->easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.constData());
    lib->easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    lib->easy_setopt(curl, CURLOPT_READFUNCTION, ReadBody);
    lib->easy_setopt(curl, CURLOPT_READDATA, &up);
    lib->easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // TimeoutMs bounds the whole transfer, connection included.
    lib->easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(s.TimeoutMs));
    // Stops curl from using signals for its timeouts, which matters when mail is sent from several
    // threads.
    lib->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    const CURLcode rc = lib->easy_perform(curl);
    lib->slist_free_all(recipients);
    lib->easy_cleanup(curl);
    if (rc != CURLE_OK) {
        // curl's own text names the failure, never the credentials.
        if (error) *error = QString("The notification e-mail could not be sent: %1").arg(lib->easy_strerror(rc));
        return false;
    }
    return true;
}

}  // namespace tarvik::reporting
