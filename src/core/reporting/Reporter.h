#pragma once
// The one reporting object every workflow uses: errors, warnings, information, communication errors and the
// retry question, the port search that offers another serial port, the scanner log with its e-mail
// notification, and the project's sounds. Two switches decide what a report does: the project's
// "Suppress All Messages" silences it, unattended (scanner) mode turns it into a log line.

#include "reporting/Mail.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace tarvik::link {
class TLoggerHWInterface;
}
namespace tarvik::platform {
class TSoundPlayer;
}
namespace tarvik::project {
class THollindeProject;
}

namespace tarvik::reporting {

class TOperator;

enum TSoundId { sndComError = 1, sndMonitorPulse = 2, sndRawProcessed = 3, sndDownloadSuccess = 4 };

// scanner.ini in the configuration folder: [Scanner] Folder (default $HOME/Scanner) and [Mail] Server, User,
// Password, RequireTLS, SenderName, Sender, Recipient, ErrorSender, ErrorRecipient.
struct TScannerSettings {
    QString Folder;
    TMailSettings Mail;
    static TScannerSettings Load(QString* error = nullptr);
};

// Unattended-mode state (set by the automation that runs a scan).
struct TScannerState {
    bool RunningAsScanner = false;
    QString CurrentScannerName = "UNSET";
    QString CurrentScannerProject;
    QString CurrentUpdateWebsiteScript;
    QString CurrentScanErrorWinScpScript;
};

enum class TOptionsPage { Communication, Modem };

class TReporter {
public:
    explicit TReporter(TOperator& op) : FOperator(op) {}

    // What the reports read and act on; all optional.
    const project::THollindeProject* Project = nullptr;
    link::TLoggerHWInterface* Link = nullptr;
    platform::TSoundPlayer* Sound = nullptr;
    TScannerState Scanner;
    TScannerSettings Settings;
    std::function<QString()> ActiveProject;
    std::function<QString()> SiteCalled;
    std::function<void()> HangUp;
    std::function<void()> StopLiveView;
    std::function<void()> ShowAdditionalButtons;
    std::function<void()> RequestQuit; // ends the program after the current step
    std::function<void(TOptionsPage)> ShowProjectOptions;
    std::function<bool()> ModemCallUp;
    std::function<bool()> OnDirectPort;
    std::function<QString()> DirectPortName; // "COMn" or the device
    std::function<void()> CloseDirectPort;
    std::function<void(const QString&)> SelectComPort; // puts the port into the address bar
    std::function<QStringList()> PortList;
    // The COM-port status label: cleared when a port search starts, then "The search timed out.", "The search
    // was cancelled." or "Found data logger on COMn".
    std::function<void(const QString&)> ComPortStatus;
    std::function<QStringList()> ErrorInformation; // the diagnostics window's error memo
    std::function<QDateTime()> Now;                // the clock (tests fix it)
    // Starts the scanner system's program; by default a detached child with an argument list.
    std::function<bool(const QString& program, const QStringList& args)> StartDetached;

    void DisplayError(const QString& FirstSentance);
    void DisplayWarning(const QString& FirstSentance);
    void DisplayInfo(const QString& FirstSentance);
    // True when the person was told or asked (or the scanner log got it); false when nothing was said.
    bool DisplayComError(const QString& FirstSentance);
    bool ShouldRetryOnComError(const QString& FirstSentance);
    // The retry question after a failed exchange. On a real serial line or a modem call: the port search and
    // its questions (ShouldRetryOnComError). On a pseudo-terminal, socket or packet link, where no other port
    // can be the logger's: only whether to try again.
    bool ShouldRetryExchange(const QString& FirstSentance, bool SerialLineOrModem);
    void LogError(const QString& Error, const QString& AProject, const QString& SiteName);
    void LogError(const QString& Error, const QString& AProject, const QString& ScannerName,
                  const QString& SiteName);
    // Searches the ports of PortList for a first-generation logger, with "Looking on other COM ports." and a
    // running bar on the link's progress while it waits (restored after). The direct port is closed first.
    // Port number > 0 (the port's name in *foundPort: "COMn" or the device path), cpTimedOut or cpCancelled
    // (the progress window's Cancel).
    int FindNewComPort(QString* foundPort = nullptr);
    // The name a found port goes by in questions and labels: a device path as it is, otherwise "COM" + n.
    static QString FoundPortText(int result, const QString& port);
    void PlaySoundNotification(int SoundID);

    // Texts, for tests and the log.
    static QString LogLine(const QDateTime& when, const QString& project, const QString& site,
                           const QString& message);
    // The scanner log file and the scanner name used in notifications.
    QString LogFileName(const QString& scannerName, QString* notificationName) const;

    // The search's time-out; 0 = the project's direct time-out in seconds x 1000.
    int SearchTimeOutMs = 0;

    // The question after a port search: nothing found (review the options?), or another port found (try
    // again there?); *retry is set when the person chose the found port.
    void AskAboutSearchResult(const QString& FirstSentance, int result, const QString& port, bool* retry);

private:
    bool Suppressed() const;
    QString Active() const { return ActiveProject ? ActiveProject() : QString(); }
    QString Site() const { return SiteCalled ? SiteCalled() : QString(); }
    QDateTime Clock() const { return Now ? Now() : QDateTime::currentDateTime(); }
    void ReportToScanner();
    void Unattended(const QString& text, bool quit);

    TOperator& FOperator;
};

} // namespace tarvik::reporting
