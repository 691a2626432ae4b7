/*
 * Loads the scanner settings from scanner.ini and routes each report either to the operator or, in
 * scanner mode, to the log file and e-mail. In scanner mode an error also starts the update script
 * and can request a quit. Communication errors on a direct port start a search of the other COM
 * ports, and the operator is offered a retry on the port that answers. Each hook the reporter
 * calls is optional and is checked before use. LogError sends mail before it takes a process-wide
 * lock to rewrite the log.
 */
#include "reporting/Reporter.h"

#include "link/LoggerHWInterface.h"
#include "link/PortSearch.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/StartDetached.h"
#include "platform/Sound.h"
#include "project/ProjectSettings.h"
#include "reporting/Operator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <mutex>

namespace tarvik::reporting {

// A missing or unreadable file leaves the defaults, including a Scanner folder in the home
// directory; only load() sets *error.
TScannerSettings TScannerSettings::Load(QString* error) {
    TScannerSettings s;
    s.Folder = QDir::homePath() + "/Scanner";
    const QString path = platform::ConfigDir() + "/scanner.ini";
    if (!QFileInfo::exists(path))
        return s;
    platform::IniFile ini;
    if (!ini.load(path, error))
        return s;
    s.Folder = ini.readString("Scanner", "Folder", s.Folder);
    auto& m = s.Mail;
    m.Url = ini.readString("Mail", "Server");
    m.User = ini.readString("Mail", "User");
    // The password is best kept out of the settings file: the environment or a file only its owner reads.
    m.Password = qEnvironmentVariable("TARVIK_SMTP_PASSWORD");
    if (m.Password.isEmpty()) {
        const QString passwordFile = ini.readString("Mail", "PasswordFile");
        QFile f(passwordFile);
        if (!passwordFile.isEmpty() && f.open(QIODevice::ReadOnly))
            m.Password = QString::fromUtf8(f.readLine()).trimmed();
    }
    if (m.Password.isEmpty())
        m.Password = ini.readString("Mail", "Password");
    m.RequireTls = ini.readBool("Mail", "RequireTLS", false);
    m.SenderName = ini.readString("Mail", "SenderName", "Scanner System");
    m.Sender = ini.readString("Mail", "Sender");
    m.Recipient = ini.readString("Mail", "Recipient");
    // The error mail falls back to the ordinary sender and recipient.
    m.ErrorSender = ini.readString("Mail", "ErrorSender", m.Sender);
    m.ErrorRecipient = ini.readString("Mail", "ErrorRecipient", m.Recipient);
    return s;
}

// Without a project nothing is suppressed.
bool TReporter::Suppressed() const {
    return Project && Project->Options.SuppressAllMessages;
}

// The result has the form "<date> <time>, Project:Site, message".
QString TReporter::LogLine(const QDateTime& when, const QString& project, const QString& site,
                           const QString& message) {
    return when.toString("yyyy-MM-dd") + " " + when.toString("HH:mm:ss") + ", " + project + ":" + site +
           ", " + message;
}

// "UNSET" means that no scanner name is known. A named scanner logs to
// logs/Tarvik<name>LogFile.txt, with slashes made into underscores, so "North" gives
// logs/TarvikNorthLogFile.txt. Otherwise the notification name is the first line of myname.txt,
// found without regard to case, and stays empty when that file cannot be opened.
QString TReporter::LogFileName(const QString& scannerName, QString* notificationName) const {
    const QString folder = Settings.Folder.isEmpty() ? QDir::homePath() + "/Scanner" : Settings.Folder;
    if (scannerName != "UNSET") {
        if (notificationName)
            *notificationName = scannerName;
        // The name becomes part of a file name: separators would point elsewhere.
        QString safe = scannerName;
        safe.replace('/', '_').replace('\\', '_');
        return folder + "/logs/Tarvik" + safe + "LogFile.txt";
    }
    if (notificationName) {
        notificationName->clear();
        QFile f(platform::FindIgnoringCase(folder, "myname.txt"));
        if (f.open(QIODevice::ReadOnly))
            *notificationName = QString::fromLocal8Bit(f.readLine()).trimmed();
    }
    return folder + "/TarvikLogFile.txt";
}

// Nothing happens without a script. The injected StartDetached, when set, replaces the platform
// call.
void TReporter::ReportToScanner() {
    const QString program = Scanner.CurrentUpdateWebsiteScript;
    if (program.isEmpty())
        return;
    const QStringList args{Scanner.CurrentScannerProject, Scanner.CurrentScannerName,
                           Scanner.CurrentScanErrorWinScpScript};
    if (StartDetached)
        StartDetached(program, args);
    else
        platform::StartDetached(program, args);
}

// Steps run in this order: extra buttons, hang-up, update script, log line, and then the quit
// request when asked for.
void TReporter::Unattended(const QString& text, bool quit) {
    if (ShowAdditionalButtons)
        ShowAdditionalButtons();
    if (HangUp)
        HangUp();
    ReportToScanner();
    LogError(text, Active(), Site());
    if (quit && RequestQuit)
        RequestQuit();
}

// In scanner mode the live view is stopped and the program is asked to quit once the error is
// logged.
void TReporter::DisplayError(const QString& FirstSentance) {
    if (Suppressed())
        return;
    if (!Scanner.RunningAsScanner) {
        FOperator.ShowMessage(TMessageKind::Error, FirstSentance);
        return;
    }
    if (StopLiveView)
        StopLiveView();
    Unattended(FirstSentance, true);
}

void TReporter::DisplayWarning(const QString& FirstSentance) {
    if (Suppressed())
        return;
    if (Scanner.RunningAsScanner)
        LogError(FirstSentance, Active(), Site());
    else
        FOperator.ShowMessage(TMessageKind::Warning, FirstSentance);
}

void TReporter::DisplayInfo(const QString& FirstSentance) {
    if (Suppressed())
        return;
    if (Scanner.RunningAsScanner)
        LogError(FirstSentance, Active(), Site());
    else
        FOperator.ShowMessage(TMessageKind::Information, FirstSentance);
}

// A cancelled search does nothing. A result of zero or less means that no logger was found, and
// the operator is offered the communication options. A positive result is the port where a logger
// answered; agreeing selects that port and sets *retry.
void TReporter::AskAboutSearchResult(const QString& FirstSentance, int result, const QString& port,
                                     bool* retry) {
    if (retry)
        *retry = false;
    if (result == link::cpCancelled)
        return;
    if (result <= 0) {
        if (FOperator.AskYesNo(TMessageKind::Error,
                               FirstSentance + "\r\n" + "  Please check that:" + "\r\n" +
                                   "    -Your datalogger is plugged in" + "\r\n" +
                                   "    - Your communcation options are correct" + "\r\n" +
                                   "  Would you like to review your project options now?") &&
            ShowProjectOptions)
            ShowProjectOptions(TOptionsPage::Communication);
        return;
    }
    const QString current = DirectPortName ? DirectPortName() : QString();
    const QString found = FoundPortText(result, port);
    if (FOperator.AskYesNo(
            TMessageKind::Error,
            "There was a communications error trying to communicate with  your datalogger on " + current +
                "." + "  A data logger was found on " + found + "." + " Would you like to try again on " +
                found + "?")) {
        if (SelectComPort)
            SelectComPort(found);
        if (retry)
            *retry = true;
    }
}

// Returns false when suppressed or when the link is not on a direct port; the modem case returns
// true whatever the answer. After a search it returns false only when the search was cancelled.
bool TReporter::DisplayComError(const QString& FirstSentance) {
    if (Suppressed())
        return false;
    if (Scanner.RunningAsScanner) {
        Unattended(FirstSentance, true);
        return true;
    }
    if (StopLiveView)
        StopLiveView();
    if (ModemCallUp && ModemCallUp()) {
        if (FOperator.AskYesNo(TMessageKind::Error,
                               FirstSentance + "  Please ensure that your modem " +
                                   " and communication options for this project are set correctly." +
                                   "  Would you like to hang up and review your project options now?")) {
            if (HangUp)
                HangUp();
            if (ShowProjectOptions)
                ShowProjectOptions(TOptionsPage::Modem);
        }
        return true;
    }
    if (OnDirectPort && !OnDirectPort())
        return false;
    QString port;
    const int result = FindNewComPort(&port);
    AskAboutSearchResult(FirstSentance, result, port, nullptr);
    return result != link::cpCancelled;
}

// True only when a logger was found elsewhere and the operator agreed. In scanner mode the error
// is logged without a quit request and no retry follows.
bool TReporter::ShouldRetryOnComError(const QString& FirstSentance) {
    if (Suppressed())
        return false;
    if (Scanner.RunningAsScanner) {
        Unattended(FirstSentance, false);
        return false;
    }
    if (ModemCallUp && ModemCallUp()) {
        if (FOperator.AskYesNo(TMessageKind::Error,
                               FirstSentance + "\r\n" + "  Please check that:" + "\r\n" +
                                   "    -Your datalogger is still connected" + "\r\n" +
                                   "    - Your communcation options are correct" + "\r\n" +
                                   "  Would you like to disconect and review your project options now?")) {
            if (HangUp)
                HangUp();
            if (ShowProjectOptions)
                ShowProjectOptions(TOptionsPage::Modem);
        }
        return false;
    }
    if (OnDirectPort && !OnDirectPort())
        return false;
    QString port;
    const int result = FindNewComPort(&port);
    bool retry = false;
    AskAboutSearchResult(FirstSentance, result, port, &retry);
    return retry;
}

// Links other than a serial line or a modem skip the port search and simply ask.
bool TReporter::ShouldRetryExchange(const QString& FirstSentance, bool SerialLineOrModem) {
    if (SerialLineOrModem)
        return ShouldRetryOnComError(FirstSentance);
    return FOperator.AskYesNo(TMessageKind::Error, FirstSentance + "  Would you like to try again?");
}

// Paths starting with '/' are shown as they are; otherwise the port is named from the result, so
// result 3 gives "COM3".
QString TReporter::FoundPortText(int result, const QString& port) {
    return port.startsWith('/') ? port : "COM" + QString::number(result);
}

// Saves the progress texts and shows a marquee, then closes the direct port so the search threads
// can open it. It polls every 20 ms until a cell reports a result or the link reports
// cancellation, waits for every thread, and then restores the progress state.
int TReporter::FindNewComPort(QString* foundPort) {
    auto status = [this](const QString& text) {
        if (ComPortStatus)
            ComPortStatus(text);
    };
    status(QString());
    link::TCommunicationProgress* progress = Link ? Link->CommunicationProgress() : nullptr;
    const link::TProgressState before = progress ? progress->State() : link::TProgressState{};
    if (progress) {
        progress->SetActionDescription("Looking on other COM ports.");
        progress->SetActionDetails(QString());
        progress->SetMarquee(true);
    }

    auto cells = std::make_shared<link::TSearchCells>();
    int timeOut = SearchTimeOutMs;
    // A positive SearchTimeOutMs wins; otherwise the project's direct time-out, or 2 without a
    // project, is multiplied by 1000, so a time-out of 5 gives 5000 ms.
    if (timeOut <= 0)
        timeOut = (Project ? Project->ComSettings.Direct.TimeOut : 2) * 1000;
    cells->TimeOutInms = timeOut;
    if (CloseDirectPort)
        CloseDirectPort();
    link::TFindLoggerComNumber search(cells, PortList ? PortList() : QStringList());
    // Kept false while the threads hold ports, so that the application is not ended in the middle
    // of the search.
    if (Link)
        Link->SafeToTerminateApplication = false;
    search.Start();
    int result = link::cpNone;
    while (true) {
        const int cell = cells->DataLoggerOn.load();
        if (cell != link::cpNone) {
            result = cell;
            break;
        }
        if (Link && Link->CommunicationCancelled()) {
            cells->Canceled = true;
            // The flag is reset so that later communication is not treated as cancelled.
            Link->SetCommunicationCancelled(false);
            result = link::cpCancelled;
            break;
        }
        QThread::msleep(20);
    }
    // The threads still use their ports: wait until they have all let go.
    while (!cells->AllThreadsComplete.load())
        QThread::msleep(20);
    if (Link)
        Link->SafeToTerminateApplication = true;
    const QString port = result > 0 ? search.FoundPortName() : QString();
    if (result == link::cpTimedOut)
        status("The search timed out.");
    else if (result == link::cpCancelled)
        status("The search was cancelled.");
    else if (result > 0)
        status("Found data logger on " + FoundPortText(result, port));
    if (progress) {
        progress->SetMarquee(before.Marquee);
        progress->SetActionDescription(before.ActionDescription);
        progress->SetActionDetails(before.ActionDetails);
    }
    if (foundPort)
        *foundPort = port;
    return result;
}

void TReporter::LogError(const QString& Error, const QString& AProject, const QString& SiteName) {
    LogError(Error, AProject, Scanner.CurrentScannerName, SiteName);
}

void TReporter::LogError(const QString& Error, const QString& AProject, const QString& ScannerName,
                         const QString& SiteName) {
    QString notifyName;
    const QString file = LogFileName(ScannerName, &notifyName);
    const QDateTime now = Clock();
    const QString stamp = now.toString("yyyy-MM-dd") + " " + now.toString("HH:mm:ss");
    const QString line = LogLine(now, AProject, SiteName, Error);
    const QString notification = stamp + ", " + notifyName + ", " + AProject + ":" + SiteName + ", " + Error;

    // Mail first: the log is read, extended and written under one lock, so that jobs running at once
    // neither lose each other's lines nor wait for a mail server while holding it.
    QStringList extra{line};
    if (Settings.Mail.Configured()) {
        const qsizetype dot = notification.indexOf('.');
        // The subject is the notification up to and including its first '.', so a dot in the
        // project or site name also ends it.
        const QString subject = dot < 0 ? notification : notification.left(dot + 1);
        QString body = notification + "\r\n\r\n";
        if (ErrorInformation)
            body += ErrorInformation().join("\r\n");
        QString why;
        if (!SendMail(Settings.Mail, Settings.Mail.Sender, Settings.Mail.Recipient, subject, body, &why))
            extra << stamp + ", " + Active() + ":" + Site() + ", " + why;
    }

    QString failure;
    {
        static std::mutex logLock;
        std::lock_guard lock(logLock);
        QStringList lines;
        // The whole log is read and rewritten. CRLF is reduced to LF for splitting, and the
        // trailing empty piece is dropped so that each rewrite does not add a blank line.
        if (QFileInfo::exists(file)) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly)) {
                QString text = QString::fromLocal8Bit(in.readAll());
                text.replace("\r\n", "\n");
                lines = text.split('\n');
                if (!lines.isEmpty() && lines.last().isEmpty())
                    lines.removeLast();
            } else {
                failure = QString("%1: %2").arg(file, in.errorString());
            }
        }
        lines << extra;

        // A scanner log already lies in the logs folder; otherwise the logs subfolder of the
        // file's folder is checked. The log is written only when that folder exists or the file
        // already does, so a missing logs folder means no new file is created.
        const QString logsDir =
            ScannerName != "UNSET" ? QFileInfo(file).absolutePath() : QFileInfo(file).absolutePath() + "/logs";
        if (failure.isEmpty() && (QFileInfo(logsDir).isDir() || QFileInfo::exists(file))) {
            // QSaveFile writes to a temporary file and replaces the log only on commit, so a
            // failed write leaves the old log in place.
            QSaveFile out(file);
            if (out.open(QIODevice::WriteOnly)) {
                out.write((lines.join("\r\n") + "\r\n").toLocal8Bit());
                if (!out.commit())
                    failure = QString("%1: %2").arg(file, out.errorString());
            } else {
                failure = QString("%1: %2").arg(file, out.errorString());
            }
        }
    }
    if (failure.isEmpty())
        return;

    // The logging failure goes to the error recipient, with the same text as subject and body;
    // when mail is not set up or sending fails too, the reporter requests a quit.
    const QString text = stamp + ", " + Active() + ":" + Site() + ", " +
                         "  An exception occured when an error was being loggged." +
                         "  The exception read: \"" + failure + "\"The the error was : \"" + line + "\"";
    QString why;
    if (!Settings.Mail.Configured() ||
        !SendMail(Settings.Mail, Settings.Mail.ErrorSender, Settings.Mail.ErrorRecipient, text, text, &why)) {
        if (RequestQuit)
            RequestQuit();
    }
}

// Nothing plays without a project, with audio off, without a player, for an unknown sound ID, or
// when the chosen file does not exist.
void TReporter::PlaySoundNotification(int SoundID) {
    if (!Project || !Project->Audio.Enabled || !Sound)
        return;
    const auto& a = Project->Audio;
    QString file;
    switch (SoundID) {
    case sndComError:
        file = a.CommunicationsErrorWaveFile;
        break;
    case sndMonitorPulse:
        file = a.MonitorPulseWavFile;
        break;
    case sndRawProcessed:
        file = a.RawProcessingCompleteWavFile;
        break;
    case sndDownloadSuccess:
        file = a.DownloadSucessFullWavFile;
        break;
    default:
        return;
    }
    if (QFileInfo::exists(file))
        Sound->Play(file);
}

} // namespace tarvik::reporting
