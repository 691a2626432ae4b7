#pragma once
// Notification e-mail over SMTP (libcurl), with the endpoint and addresses from scanner.ini. The password
// is never written to any log or message.

#include <QString>

namespace tarvik::reporting {

struct TMailSettings {
    QString Url;  // smtp://host:port or smtps://host:port; empty = no mail is sent
    QString User;
    QString Password;
    bool RequireTls = false;
    QString SenderName = "Scanner System";
    QString Sender;          // the notification's sender address
    QString Recipient;       // the maintainer
    QString ErrorSender;     // sender of the "error while logging" mail
    QString ErrorRecipient;  // its recipient
    int TimeoutMs = 15000;

    bool Configured() const { return !Url.isEmpty(); }
};

// Sends one plain-text message. Line breaks in the subject are replaced by blanks (no header can be added
// through it). False with a message (never holding the password) when sending failed.
bool SendMail(const TMailSettings& settings, const QString& from, const QString& to, const QString& subject,
              const QString& body, QString* error);

}  // namespace tarvik::reporting
