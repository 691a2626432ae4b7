#pragma once
// Connection set-up: binds the link to the direct serial port, a dialled modem, a TCP socket or a packet
// relay, with the settings of the connection kind and logger generation, and brings it back to the direct
// port on every way out. Runs on the link's thread; only cancel requests (the link's CancelCommunication)
// come from other threads.

#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "platform/AtModem.h"
#include "platform/BytePort.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace tarvik::platform {
class SerialPort;
class TcpPort;
}  // namespace tarvik::platform

namespace tarvik::link {

// Everything a connection of one kind and generation takes from the project.
struct TConnectionSettings {
    TLinkSettings Link;
    int OpenConnectionDelay = 0;   // seconds; TCP kinds
    int CloseConnectionDelay = 0;  // seconds; TCP kinds
    bool KeepConnectionActive = false;
    int KeepConnectionActivePeriod = 25;  // seconds
    int DialingRetries = 0;
    int TimeBetweenDialingRetries = 0;  // seconds
    QString SelectedModem;
    QByteArray ModemConfig;  // the stored configuration block of SelectedModem; empty when none
};

class TConnectionSettingsSource {
public:
    virtual ~TConnectionSettingsSource() = default;
    virtual TConnectionSettings Settings(ConnectionKind kind, int generation) const = 0;
    virtual bool UsePacketsOverTCPIP() const = 0;
    // 1 or 2, for a new connection of that kind.
    virtual int DefaultGeneration(ConnectionKind kind) const = 0;
    // N of the project's COMN.
    virtual int DirectComPort() const = 0;
    virtual std::vector<platform::TModemDeviceInfo> ModemDevices() const = 0;
};

// The visible side: indicators, the address bar, the progress window. All optional.
class TConnectionView {
public:
    virtual ~TConnectionView() = default;
    virtual void SetAddressBarEnabled(bool) {}
    virtual void SetGenerationSelector(int /*index: 0 = "Gen. 1"*/) {}
    virtual void SetSiteCalled(const QString&) {}
    virtual void SetConnectionActive(bool /*indicators, Connect/Disconnect buttons*/) {}
    virtual void SetStatus(const QString&) {}
    // While a modem hangs up; a front end without a window of its own for it shows the text as status.
    virtual void ShowWaitingForModem(bool shown) { SetStatus(shown ? "Please wait while the modem hangs up" : QString()); }
    virtual bool ProgressVisible() const { return false; }
    virtual void SetProgressVisible(bool) {}
};

// Splits "site | address": the site is everything before the first "|", the address the trimmed rest.
// Text without "|" is all address.
void SplitAddressBarText(const QString& text, QString* site, QString* address);

// Host and port of a socket or packet address after its prefixes; false with a message when the port is
// not a number from 1 to 65535 or the host is empty.
bool ParseHostAndPort(const QString& address, int defaultPort, QString* host, quint16* port, QString* error);

enum class TPortKind { None, Direct, Modem, Tcp };

class TConnectionOwner {
public:
    TConnectionOwner(TLoggerHWInterface& link, const TConnectionSettingsSource& settings,
                     TConnectionView* view = nullptr);
    ~TConnectionOwner();
    TConnectionOwner(const TConnectionOwner&) = delete;
    TConnectionOwner& operator=(const TConnectionOwner&) = delete;

    // Reports; both default to dropping the text.
    std::function<void(const QString&)> DisplayError;
    std::function<void(const QString&)> DisplayComError;

    // The address bar. Setting the text runs the change handler: a "G1"/"G2" prefix or the project's default
    // generation for remote kinds picks the generation; text beginning with "COM" or "/dev/" names the
    // direct port.
    void SetAddressBarText(const QString& text);
    QString AddressBarText() const { return FAddressBarText; }
    // 0 = "Gen. 1", 1 = "Gen. 2"; sets the link's generation.
    void SetGenerationSelectorIndex(int index);
    int GenerationSelectorIndex() const { return FGenerationIndex; }
    // The direct port's device ("COMn" is mapped through ports.ini).
    void SetDirectPort(const QString& addressOrDevice);
    QString DirectDevice() const { return FDirectDevice; }

    // Applies the direct settings to the link on the direct port (project load, every way out of a call).
    void RestoreDirectSettings();

    bool ConnectIfNeeded();
    void DisconnectIfNeeded();
    // The "Connect" button: ConnectIfNeeded, kept open across workflows until HangUp.
    bool UserConnect(const QString& addressBarText);
    // The "Disconnect" button.
    void HangUp();
    // Notices a far end that went away (socket closed, modem carrier lost) and handles it as an unexpected
    // disconnection: back to the direct settings and "The datalogger disconnected unexpectedly." Call between
    // jobs; ConnectIfNeeded, DisconnectIfNeeded and the keep-alive tick call it too. True when it happened.
    bool CheckFarEnd();

    // Keep-alive: while KeepConnectionActiveTimerRunning, call KeepConnectionActiveTimerTimer every
    // KeepConnectionActiveIntervalMs on the link thread. A tick that comes while an exchange runs is skipped.
    bool KeepConnectionActiveTimerRunning() const { return FKeepAliveRunning.load(); }
    int KeepConnectionActiveIntervalMs() const { return FKeepAliveIntervalMs.load(); }
    // Result of the refresh, or crCancelled when the tick was skipped.
    int32_t KeepConnectionActiveTimerTimer();

    // Marks the link busy for a workflow's exchanges so that keep-alive ticks stay out.
    class TExchangeScope {
    public:
        explicit TExchangeScope(TConnectionOwner& owner);
        ~TExchangeScope();
        bool Acquired() const { return acquired_; }
        TExchangeScope(const TExchangeScope&) = delete;
        TExchangeScope& operator=(const TExchangeScope&) = delete;

    private:
        TConnectionOwner& owner_;
        bool acquired_;
    };

    // The per-kind reply time-outs of the main window (0 = the settings' TimeOut).
    int DirectDataReturnTimeOut = 0, DirectTalkTimeout = 0;
    int ModemDataReturnTimeOut = 0, ModemTalkTimeout = 0;
    int SocketDataReturnTimeOut = 0, SocketTalkTimeout = 0;
    int PacketDataReturnTimeOut = 0, PacketTalkTimeout = 0;

    void SetModemTiming(platform::TAtModemTiming timing) { FModemTiming = timing; }

    // State.
    bool UserConnected() const { return FUserConnected; }
    bool RemoteConnectionActive() const { return FRemoteConnectionActive; }
    bool RemoteConectionActive() const { return FRemoteConectionActive; }
    bool MeantToDisconnect() const { return FMeantToDisconnect; }
    TPortKind CurrentPortKind() const;
    // The link is on the direct port and that is a real serial line, where a lost logger may be found on
    // another port.
    bool OnSerialLine() const;
    ConnectionKind LastKind() const { return FLastKind; }
    int LastGeneration() const { return FLastGeneration; }
    // The settings the last connection applied, for display.
    const TConnectionSettings& LastSettings() const { return FLastSettings; }
    TLoggerHWInterface& Link() { return FLink; }
    // Why the last connection attempt failed (empty after a success).
    QString LastError() const { return FLastError; }
    // How opening the port of the last connection attempt went (Ok when it did not get that far).
    platform::PortOpenStatus LastOpenStatus() const { return FLastOpenStatus; }

    // The connect routines, one per kind.
    bool ConnectDirectWithSettingsAndPort(const QString& ASiteName, const QString& ASiteNumber,
                                          const TConnectionSettings& AConfig);
    bool ConnectModemWithSettingsTapiDeviceAndComPort(const QString& ASiteName, const QString& ASiteNumber,
                                                      const TConnectionSettings& AConfig);
    bool ConnectSocketWithSettingsAndPort(const QString& ASiteName, const QString& ASiteNumber,
                                          const TConnectionSettings& AConfig);
    bool ConnectPacketWithSettingsAndPort(const QString& ASiteName, const QString& ASiteNumber,
                                          const TConnectionSettings& AConfig);

private:
    void ApplySettings(const TConnectionSettings& s, int dataReturnTimeOut, int talkTimeout);
    bool ConnectTcp(const QString& ASiteName, const QString& ASiteNumber, const TConnectionSettings& AConfig,
                    bool packets);
    // The open and close delays: true when the operator cancelled.
    bool RunDelay(const QString& caption, int seconds, const std::function<bool()>& endEarly);
    void CloseModemAndRestore();
    void CloseTcpAndRestore();
    platform::SerialPort& DirectPort();

    TLoggerHWInterface& FLink;
    const TConnectionSettingsSource& FSource;
    TConnectionView* FView;
    platform::TAtModemTiming FModemTiming;

    QString FAddressBarText;
    int FGenerationIndex = 0;
    QString FDirectDevice;
    std::unique_ptr<platform::SerialPort> FDirectCOMPort;
    std::unique_ptr<platform::TModemDataPort> FModemComPort;
    std::unique_ptr<platform::TcpPort> FSocketComPort;

    bool FUserConnected = false;
    bool FRemoteConnectionActive = false;
    bool FRemoteConectionActive = false;
    bool FMeantToDisconnect = false;
    bool FHangUpForCancel = false;
    QString FLastError;
    platform::PortOpenStatus FLastOpenStatus = platform::PortOpenStatus::Ok;
    ConnectionKind FLastKind = ConnectionKind::Direct;
    int FLastGeneration = 1;
    TConnectionSettings FLastSettings;

    std::atomic<bool> FKeepAliveRunning{false};
    std::atomic<int> FKeepAliveIntervalMs{25000};
    std::atomic<bool> FExchangeBusy{false};
};

}  // namespace tarvik::link
