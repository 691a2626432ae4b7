/*
 * Owns the three kinds of port the logger link can talk through (a direct serial port, a dialled
 * modem and a TCP socket) and binds one of them to the link at a time. ConnectIfNeeded reads the
 * address bar text, chooses a logger generation and a connection kind, fetches that kind's
 * settings and runs one connect routine. Each routine binds its port, applies timeouts and opens
 * it. When an open fails, and on HangUp or when CheckFarEnd finds a dropped far end, the link goes
 * back to the direct port through RestoreDirectSettings. A keep-alive tick reads header values
 * between exchanges, guarded by an atomic busy flag.
 */
#include "link/Connection.h"

#include "link/Address.h"
#include "platform/SerialPort.h"
#include "platform/TcpPort.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <cmath>

namespace tarvik::link {

using platform::PortOpenStatus;

namespace {

// Polling step for the delays, and the socket wait used while a connection is closing.
constexpr int kDelayStepMs = 50;

// Every other address type, atUnknown included, maps to Direct. ConnectIfNeeded rejects atUnknown
// before it calls this.
ConnectionKind KindOf(int addressType) {
    switch (addressType) {
    case atPhoneNumber: return ConnectionKind::Modem;
    case atPacket: return ConnectionKind::Packet;
    case atSocket: return ConnectionKind::Socket;
    default: return ConnectionKind::Direct;
    }
}

// Returns a null QChar past the end, so the prefix tests on short addresses compare false instead
// of indexing out of range.
QChar CharAt(const QString& s, int i) { return i < s.size() ? s[i] : QChar(); }

}  // namespace

// "North|COM3" gives site "North" and address "COM3". The site part is not trimmed, but the
// address is. Without a bar the site is empty and the whole text is the address.
void SplitAddressBarText(const QString& text, QString* site, QString* address) {
    const qsizetype bar = text.indexOf('|');
    if (bar < 0) {
        *site = QString();
        *address = text.trimmed();
        return;
    }
    *site = text.left(bar);
    *address = text.mid(bar + 1).trimmed();
}

bool ParseHostAndPort(const QString& address, int defaultPort, QString* host, quint16* port, QString* error) {
    QString portText;
    const qsizetype colon = address.indexOf(':');
    if (colon >= 0) {
        *host = address.left(colon).trimmed();
        portText = address.mid(colon + 1).trimmed();
    } else {
        *host = address.trimmed();
        portText = QString::number(defaultPort);
    }
    bool ok = false;
    const int p = portText.toInt(&ok);
    if (host->isEmpty()) {
        if (error) *error = QString("The address %1 names no host.").arg(address);
        return false;
    }
    if (!ok || p < 1 || p > 65535) {
        if (error) *error = QString("The port \"%1\" in the address %2 is not a number from 1 to 65535.").arg(portText, address);
        return false;
    }
    *port = static_cast<quint16>(p);
    return true;
}

// ---------------------------------------------------------------------------------------------------------

TConnectionOwner::TConnectionOwner(TLoggerHWInterface& link, const TConnectionSettingsSource& settings,
                                   TConnectionView* view)
    : FLink(link), FSource(settings), FView(view) {
    // A configured COM number of 0 or below is raised to 1. The selector starts at index 1 only
    // when the direct default generation is 2.
    FDirectDevice = ResolveDirectDevice(QString("COM%1").arg(std::max(1, FSource.DirectComPort())));
    FGenerationIndex = FSource.DefaultGeneration(ConnectionKind::Direct) == 2 ? 1 : 0;
}

// Unbinds the link when it still holds one of the ports owned here, so the link does not keep a
// pointer to a port the unique_ptrs are about to destroy.
TConnectionOwner::~TConnectionOwner() {
    if (FLink.PortComponent() == FModemComPort.get() || FLink.PortComponent() == FSocketComPort.get() ||
        FLink.PortComponent() == FDirectCOMPort.get())
        FLink.SetPort(nullptr);
}

// Rebuilt whenever the chosen device has changed. If the old port was bound to the link, the new
// one is bound in its place. It opens at 4800 baud, and callers set the configured rate
// afterwards.
platform::SerialPort& TConnectionOwner::DirectPort() {
    if (!FDirectCOMPort || FDirectCOMPort->Name() != FDirectDevice) {
        const bool bound = FDirectCOMPort && FLink.PortComponent() == FDirectCOMPort.get();
        if (FDirectCOMPort) FDirectCOMPort->Close();
        FDirectCOMPort = std::make_unique<platform::SerialPort>(FDirectDevice, 4800);
        if (bound) FLink.SetPort(FDirectCOMPort.get());
    }
    return *FDirectCOMPort;
}

// A name that resolves to nothing leaves the previous device in place.
void TConnectionOwner::SetDirectPort(const QString& addressOrDevice) {
    const QString device = ResolveDirectDevice(addressOrDevice);
    if (!device.isEmpty()) FDirectDevice = device;
}

// Any index other than 1 becomes 0, and the link generation is index + 1.
void TConnectionOwner::SetGenerationSelectorIndex(int index) {
    FGenerationIndex = index == 1 ? 1 : 0;
    FLink.SetGeneration(FGenerationIndex + 1);
    if (FView) FView->SetGenerationSelector(FGenerationIndex);
}

// A generation prefix in the address sets the selector. Failing that, a modem, packet or socket
// address selects its kind's default generation. Direct addresses leave the selector as it was.
// "COM" is tested on the whole bar text, "/dev/" on the address stripped of its prefix.
void TConnectionOwner::SetAddressBarText(const QString& text) {
    FAddressBarText = text;
    QString site, address;
    SplitAddressBarText(text, &site, &address);
    const int32_t gen = LoggerGeneration(address);
    if (gen == lgGen1 || gen == lgGen2) {
        SetGenerationSelectorIndex(gen - 1);
    } else {
        const int32_t type = AddressType(address, FSource.UsePacketsOverTCPIP());
        if (type == atPhoneNumber || type == atPacket || type == atSocket)
            SetGenerationSelectorIndex(FSource.DefaultGeneration(KindOf(type)) == 2 ? 1 : 0);
    }
    if (text.startsWith(QLatin1String("COM"))) SetDirectPort(text.trimmed());
    if (StripGenerationPrefix(address).startsWith(QLatin1String("/dev/"))) SetDirectPort(StripGenerationPrefix(address));
}

// True only while the link is bound to the direct port and that device is not a pseudo-terminal.
bool TConnectionOwner::OnSerialLine() const {
    return CurrentPortKind() == TPortKind::Direct && !platform::IsPseudoTerminal(FDirectDevice);
}

// The kind is decided by which owned port the link holds. A port owned elsewhere reports None.
TPortKind TConnectionOwner::CurrentPortKind() const {
    const platform::BytePort* p = FLink.PortComponent();
    if (!p) return TPortKind::None;
    if (p == FDirectCOMPort.get()) return TPortKind::Direct;
    if (p == FModemComPort.get()) return TPortKind::Modem;
    if (p == FSocketComPort.get()) return TPortKind::Tcp;
    return TPortKind::None;
}

// A timeout of zero or below for data return or talk falls back to the general Link.TimeOut.
void TConnectionOwner::ApplySettings(const TConnectionSettings& s, int dataReturnTimeOut, int talkTimeout) {
    ApplyLinkSettings(FLink, s.Link);
    FLink.SetGlobalTimeOut(s.Link.TimeOut);
    FLink.SetDataReturnTimeOut(dataReturnTimeOut > 0 ? dataReturnTimeOut : s.Link.TimeOut);
    FLink.SetTalkTimeout(talkTimeout > 0 ? talkTimeout : s.Link.TimeOut);
}

// Uses generation-1 direct settings whatever generation was in use, and switches packets off. This
// runs after every modem or TCP close and after a failed TCP open.
void TConnectionOwner::RestoreDirectSettings() {
    const TConnectionSettings s = FSource.Settings(ConnectionKind::Direct, 1);
    platform::SerialPort& port = DirectPort();
    port.SetBaudRate(s.Link.BaudRate);
    FLink.SetPort(&port);
    FLink.Initialize();
    FLink.SetUsePackets(false);
    ApplySettings(s, DirectDataReturnTimeOut, DirectTalkTimeout);
}

// ---------------------------------------------------------------------------------------------------------

bool TConnectionOwner::ConnectIfNeeded() {
    // CheckFarEnd returns true only when it found the link dropped and closed it. In that case a
    // new connection is made below.
    if (FUserConnected && FRemoteConnectionActive) {
        // The operator's own connection is used as it is, unless its far end has gone meanwhile.
        if (!CheckFarEnd()) return true;
    }
    if (FView) FView->SetAddressBarEnabled(false);
    FLastError.clear();
    FLastOpenStatus = PortOpenStatus::Ok;
    QString site, address;
    SplitAddressBarText(FAddressBarText, &site, &address);
    const int32_t type = AddressType(address, FSource.UsePacketsOverTCPIP());
    if (type == atUnknown) {
        if (DisplayError)
            DisplayError(QString("The address %1 is neither a serial port, a telephone number nor a network "
                                 "address.")
                             .arg(address));
        return false;
    }
    const int32_t prefix = LoggerGeneration(address);
    // An explicit generation prefix wins. Otherwise a non-empty address follows the selector, and
    // an empty address gets generation 2.
    int generation = 2;
    if (prefix == lgGen1 || prefix == lgGen2)
        generation = prefix;
    else if (!address.isEmpty())
        generation = FGenerationIndex == 0 ? 1 : 2;
    FGenerationIndex = generation - 1;
    if (FView) FView->SetGenerationSelector(FGenerationIndex);
    FLink.SetGeneration(generation);

    const ConnectionKind kind = KindOf(type);
    const TConnectionSettings settings = FSource.Settings(kind, generation);
    // Records the kind, generation and settings of this attempt, whether or not it succeeds.
    FLastKind = kind;
    FLastGeneration = generation;
    FLastSettings = settings;

    bool ok = false;
    switch (kind) {
    case ConnectionKind::Direct:
        // Repeats the device choice of SetAddressBarText on the current bar text before the direct
        // port is opened.
        if (FAddressBarText.startsWith(QLatin1String("COM"))) SetDirectPort(FAddressBarText.trimmed());
        if (StripGenerationPrefix(address).startsWith(QLatin1String("/dev/"))) SetDirectPort(StripGenerationPrefix(address));
        ok = ConnectDirectWithSettingsAndPort(site, address, settings);
        break;
    case ConnectionKind::Modem: ok = ConnectModemWithSettingsTapiDeviceAndComPort(site, address, settings); break;
    case ConnectionKind::Packet: ok = ConnectPacketWithSettingsAndPort(site, address, settings); break;
    case ConnectionKind::Socket: {
        // Keep-alive always follows the generation-1 socket settings. A period of 30 seconds gives
        // a 30000 ms interval.
        const TConnectionSettings first = FSource.Settings(ConnectionKind::Socket, 1);
        if (first.KeepConnectionActive) {
            FKeepAliveIntervalMs = first.KeepConnectionActivePeriod * 1000;
            FKeepAliveRunning = true;
        }
        ok = ConnectSocketWithSettingsAndPort(site, address, settings);
        // A keep-alive for a connection that never opened would only talk to the direct port.
        if (!ok) FKeepAliveRunning = false;
        break;
    }
    }
    // The active flag is set only on success. The connect routines set and clear their own flag.
    if (ok) {
        FRemoteConnectionActive = true;
        return true;
    }
    // Any reason a routine left in FLastError follows the generic message after two spaces.
    if (DisplayComError) {
        QString text = "Could not open " + FAddressBarText.trimmed() + ".";
        if (!FLastError.isEmpty()) text += "  " + FLastError;
        DisplayComError(text);
    }
    return false;
}

// On failure only the bar text is put back. The generation selector and direct device chosen by
// SetAddressBarText keep their new values.
bool TConnectionOwner::UserConnect(const QString& addressBarText) {
    const QString previous = FAddressBarText;
    SetAddressBarText(addressBarText);
    if (ConnectIfNeeded()) {
        FUserConnected = true;
        return true;
    }
    if (DisplayError) DisplayError("Could not connect to site");
    FAddressBarText = previous;
    return false;
}

// CheckFarEnd runs first so that a dropped far end is reported. The direct port has RTS lowered
// and is closed on every call. A connection the operator made stays up, and only one opened for a
// workflow is hung up.
void TConnectionOwner::DisconnectIfNeeded() {
    if (FView) FView->SetAddressBarEnabled(true);
    CheckFarEnd();
    if (FDirectCOMPort) {
        FDirectCOMPort->SetRts(false);
        FDirectCOMPort->Close();
    }
    if (!FUserConnected && FRemoteConnectionActive) HangUp();
}

// ---------------------------------------------------------------------------------------------------------
// Connect routines

bool TConnectionOwner::ConnectDirectWithSettingsAndPort(const QString&, const QString&,
                                                        const TConnectionSettings& AConfig) {
    platform::SerialPort& port = DirectPort();
    // Binds and initializes only when the link is on another port, so a repeated direct connect
    // does not reinitialize the link.
    if (FLink.PortComponent() != &port) {
        FLink.SetPort(&port);
        FLink.Initialize();
    }
    FLink.SetUsePackets(false);
    port.SetBaudRate(AConfig.Link.BaudRate);
    ApplySettings(AConfig, DirectDataReturnTimeOut, DirectTalkTimeout);
    QString why;
    // RTS is raised only after the port has opened.
    if ((FLastOpenStatus = port.Open(&why)) != PortOpenStatus::Ok) {
        FLastError = why;
        return false;
    }
    port.SetRts(true);
    return true;
}

bool TConnectionOwner::ConnectModemWithSettingsTapiDeviceAndComPort(const QString& ASiteName,
                                                                    const QString& ASiteNumber,
                                                                    const TConnectionSettings& AConfig) {
    // The progress display is hidden during modem setup and dialing. restoreProgress shows it
    // again only if it was visible before.
    const bool progressWasVisible = FView && FView->ProgressVisible();
    if (FView) FView->SetProgressVisible(false);
    auto restoreProgress = [&] {
        if (FView && progressWasVisible) FView->SetProgressVisible(true);
    };

    const auto devices = FSource.ModemDevices();
    if (devices.empty()) {
        if (DisplayError)
            DisplayError("No TAPI devices were found on this system.  Please ensure that your modem is installed and "
                         "selected in your project options and then try again.");
        return false;
    }
    // Starts from the first device and its own init string. A device whose name matches the
    // selected modem replaces it, and a non-empty ModemConfig then replaces the init string.
    platform::TModemDeviceInfo device = devices.front();
    QByteArray config = device.Init;
    for (const auto& d : devices) {
        if (d.Name == AConfig.SelectedModem) {
            device = d;
            if (!AConfig.ModemConfig.isEmpty()) config = AConfig.ModemConfig;
            break;
        }
    }
    // The number is checked before any port or connection state is touched.
    if (!platform::TAtModem::IsSafeDialString(ASiteNumber)) {
        if (DisplayError)
            DisplayError(QString("The telephone number \"%1\" holds characters a modem cannot dial.").arg(ASiteNumber));
        return false;
    }

    FMeantToDisconnect = false;
    FRemoteConectionActive = true;
    if (FView) FView->SetSiteCalled(ASiteName);
    if (FDirectCOMPort) FDirectCOMPort->Close();

    FModemComPort = std::make_unique<platform::TModemDataPort>(
        std::make_unique<platform::SerialPort>(device.Device, AConfig.Link.BaudRate));
    FLink.SetPort(FModemComPort.get());
    FLink.Initialize();
    FLink.SetUsePackets(false);
    FModemComPort->SetBaudRate(AConfig.Link.BaudRate);
    ApplySettings(AConfig, ModemDataReturnTimeOut, ModemTalkTimeout);

    QString why;
    if ((FLastOpenStatus = FModemComPort->Open(&why)) != PortOpenStatus::Ok) {
        FLastError = why;
        CloseModemAndRestore();
        restoreProgress();
        return false;
    }
    // AT commands go to the serial port inside the modem data port.
    platform::TAtModem modem(FModemComPort->Inner(), FModemTiming);
    if (!modem.Initialize(config, &why)) {
        FLastError = why;
        CloseModemAndRestore();
        restoreProgress();
        return false;
    }
    const auto cancelled = [this] { return FLink.CommunicationCancelled(); };
    // At least one dial. With DialingRetries 3 there are up to three dials and a pause between
    // each pair, but none after the last. Connected, Cancelled and PortFailed stop the loop. A
    // pause that RunDelay reports as cancelled counts as Cancelled.
    const int attempts = std::max(1, AConfig.DialingRetries);
    platform::TDialResult result = platform::TDialResult::Error;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        result = modem.Dial(ASiteNumber, cancelled);
        if (result == platform::TDialResult::Connected || result == platform::TDialResult::Cancelled ||
            result == platform::TDialResult::PortFailed)
            break;
        if (attempt < attempts && RunDelay({}, AConfig.TimeBetweenDialingRetries, {})) {
            result = platform::TDialResult::Cancelled;
            break;
        }
    }
    if (result == platform::TDialResult::Connected) {
        // Bytes the modem read past its connect reply are handed back to the data port, so the
        // logger's first data is not lost.
        FModemComPort->Prepend(modem.TakeLeftover());
        if (FView) FView->SetConnectionActive(true);
        restoreProgress();
        return true;
    }
    // After a cancel, HangUp sends the modem its hang-up and closes the port. Other failures close
    // the port and record the dial result.
    if (result == platform::TDialResult::Cancelled) {
        HangUp();
    } else {
        FLastError = QString("The call to %1 failed: %2.").arg(ASiteNumber, platform::DialResultText(result));
        CloseModemAndRestore();
        FRemoteConectionActive = false;
    }
    restoreProgress();
    return false;
}

bool TConnectionOwner::ConnectSocketWithSettingsAndPort(const QString& ASiteName, const QString& ASiteNumber,
                                                        const TConnectionSettings& AConfig) {
    return ConnectTcp(ASiteName, ASiteNumber, AConfig, false);
}

bool TConnectionOwner::ConnectPacketWithSettingsAndPort(const QString& ASiteName, const QString& ASiteNumber,
                                                        const TConnectionSettings& AConfig) {
    return ConnectTcp(ASiteName, ASiteNumber, AConfig, true);
}

bool TConnectionOwner::ConnectTcp(const QString& ASiteName, const QString& ASiteNumber,
                                  const TConnectionSettings& AConfig, bool packets) {
    FMeantToDisconnect = false;
    FLink.ClearPacketData();
    FLink.SetUsePackets(packets);

    QString address = ASiteNumber.trimmed();
    const QChar refused = packets ? 'R' : 'P';
    const QChar own = packets ? 'P' : 'R';
    if (CharAt(address, 0) == refused || CharAt(address, 2) == refused) return false;
    // The generation prefix goes whether or not a kind letter follows it ("G2192.0.2.7" is a host too).
    if ((CharAt(address, 0) == 'G' || CharAt(address, 0) == 'g') && (CharAt(address, 1) == '1' || CharAt(address, 1) == '2'))
        address = address.mid(2);
    if (CharAt(address, 0) == own) address = address.mid(1);

    QString host;
    quint16 port = 0;
    QString why;
    if (!ParseHostAndPort(address, AConfig.Link.DefaultPort, &host, &port, &why)) {
        FLastError = why;
        return false;
    }

    // Marked active before the open and cleared again if the open fails.
    FRemoteConectionActive = true;
    if (FView) FView->SetSiteCalled(ASiteName);
    if (FDirectCOMPort) FDirectCOMPort->Close();

    FSocketComPort = std::make_unique<platform::TcpPort>(host, port);
    FSocketComPort->SetBaudRate(AConfig.Link.BaudRate);
    FLink.SetPort(FSocketComPort.get());
    FLink.Initialize();
    FLink.SetUsePackets(packets);
    ApplySettings(AConfig, packets ? PacketDataReturnTimeOut : SocketDataReturnTimeOut,
                  packets ? PacketTalkTimeout : SocketTalkTimeout);
    if (packets) FSocketComPort->SetBaudRate(AConfig.Link.BaudRate);

    // A failed open discards the socket port and returns the link to the direct port.
    if (FSocketComPort->Open(&why) != PortOpenStatus::Ok) {
        FLastError = why;
        FSocketComPort.reset();
        FRemoteConectionActive = false;
        RestoreDirectSettings();
        return false;
    }
    if (RunDelay("Opening connection", AConfig.OpenConnectionDelay, {})) {
        // Cancelled while opening: hang up, but leave the request pending so that the caller's first
        // exchange ends as cancelled.
        FHangUpForCancel = true;
        HangUp();
        FHangUpForCancel = false;
        FLink.SetCommunicationCancelled(true);
        return true;
    }
    if (FView) FView->SetConnectionActive(true);
    return true;
}

// Returns true only when communication was cancelled during the wait. With zero or fewer seconds
// it returns false at once and leaves the progress display alone. With a caption, the current
// progress state and visibility are saved, replaced by a 0..100 bar for the wait, and restored on
// both exits.
bool TConnectionOwner::RunDelay(const QString& caption, int seconds, const std::function<bool()>& endEarly) {
    if (seconds <= 0) return false;
    TCommunicationProgress* progress = FLink.CommunicationProgress();
    TProgressState saved;
    const bool wasVisible = FView && FView->ProgressVisible();
    if (progress && !caption.isEmpty()) {
        saved = progress->State();
        progress->SetActionDescription(caption);
        progress->SetActionDetails({});
        progress->SetStart(0);
        progress->SetStop(100);
        progress->SetProgress(0);
        progress->SetCommunicationCanBeCancelled(true);
        progress->UpdateProgressStatus();
        if (FView) FView->SetProgressVisible(true);
    }
    auto restore = [&] {
        if (progress && !caption.isEmpty()) {
            progress->SetActionDescription(saved.ActionDescription);
            progress->SetActionDetails(saved.ActionDetails);
            progress->SetStart(saved.Start);
            progress->SetStop(saved.Stop);
            progress->SetProgress(saved.Progress);
            progress->SetCommunicationCanBeCancelled(saved.CommunicationCanBeCancelled);
            progress->UpdateProgressStatus();
            if (FView) FView->SetProgressVisible(wasVisible);
        }
    };
    QElapsedTimer clock;
    clock.start();
    const qint64 total = static_cast<qint64>(seconds) * 1000;
    while (clock.elapsed() < total) {
        if (progress && !caption.isEmpty()) {
            // Five seconds with 2000 ms elapsed shows 40.
            progress->SetProgress(static_cast<int>(std::lround(100.0 * clock.elapsed() / total)));
            progress->UpdateProgressStatus();
        }
        if (FLink.CommunicationCancelled()) {
            restore();
            return true;
        }
        // endEarly replaces the 50 ms sleep, so it must wait by itself. When it returns true the
        // delay ends early without counting as a cancel.
        if (endEarly) {
            if (endEarly()) break;
        } else {
            QThread::msleep(kDelayStepMs);
        }
    }
    restore();
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Hang-up and unexpected disconnection

void TConnectionOwner::CloseModemAndRestore() {
    if (FView) FView->SetConnectionActive(false);
    if (FModemComPort) FModemComPort->Close();
    RestoreDirectSettings();
    FModemComPort.reset();
}

void TConnectionOwner::CloseTcpAndRestore() {
    if (FView) FView->SetConnectionActive(false);
    if (FSocketComPort) FSocketComPort->Close();
    RestoreDirectSettings();
    FLink.SetUsePackets(false);
    FSocketComPort.reset();
}

// FMeantToDisconnect tells CheckFarEnd that the closing is intended and should not be reported.
void TConnectionOwner::HangUp() {
    FMeantToDisconnect = true;
    FKeepAliveRunning = false;
    switch (CurrentPortKind()) {
    case TPortKind::Modem: {
        if (FView) FView->ShowWaitingForModem(true);
        platform::TAtModem modem(FModemComPort->Inner(), FModemTiming);
        QString why;
        // The hang-up command is sent only while the modem line is still alive.
        if (FModemComPort->IsAlive()) modem.HangUp(&why);
        CloseModemAndRestore();
        if (FView) FView->ShowWaitingForModem(false);
        break;
    }
    case TPortKind::Tcp: {
        const ConnectionKind kind = FLink.UsePackets() ? ConnectionKind::Packet : ConnectionKind::Socket;
        // The close delay comes from generation-1 settings for the current kind and ends early
        // once the socket is no longer alive. A cancel during it leaves the connection open and
        // the active flags untouched.
        const int delay = FHangUpForCancel ? 0 : FSource.Settings(kind, 1).CloseConnectionDelay;
        platform::TcpPort* tcp = FSocketComPort.get();
        const bool cancelled = RunDelay("Closing connection", delay, [tcp] {
            // Waiting on the socket notices a far end that closes first.
            tcp->WaitForData(kDelayStepMs);
            return !tcp->IsAlive();
        });
        if (cancelled) {
            FMeantToDisconnect = false;
            return;
        }
        CloseTcpAndRestore();
        break;
    }
    case TPortKind::Direct:
    case TPortKind::None: break;
    }
    // Cleared for every port kind, including Direct and None.
    FRemoteConectionActive = false;
    FUserConnected = false;
}

// Returns true when a modem or TCP connection had dropped and has now been closed. Returns false
// while it is alive or when no remote port is bound. An unexpected drop is reported, and HangUp
// then only clears the flags, because the link is already back on the direct port.
bool TConnectionOwner::CheckFarEnd() {
    const TPortKind kind = CurrentPortKind();
    if (kind == TPortKind::Modem) {
        // Between exchanges nothing is expected from the logger; what arrived may be the modem's NO CARRIER.
        if (FModemComPort->WaitForData(0) || FModemComPort->BytesAvailable() > 0) FModemComPort->ReadAvailable();
        if (FModemComPort->IsAlive()) return false;
        CloseModemAndRestore();
        if (!FMeantToDisconnect) {
            if (DisplayError) DisplayError("The modem disconnected from the datalogger unexpectedly.");
            HangUp();
        }
        return true;
    }
    if (kind == TPortKind::Tcp) {
        // A zero-length wait lets the socket register a close by the far end before IsAlive is
        // read.
        if (FSocketComPort->IsAlive()) FSocketComPort->WaitForData(0);
        if (FSocketComPort->IsAlive()) return false;
        CloseTcpAndRestore();
        if (!FMeantToDisconnect) {
            if (DisplayError) DisplayError("The datalogger disconnected unexpectedly.");
            HangUp();
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------------------
// Keep-alive

TConnectionOwner::TExchangeScope::TExchangeScope(TConnectionOwner& owner)
    : owner_(owner), acquired_(!owner.FExchangeBusy.exchange(true)) {}

// Only the scope that took the flag releases it. A scope that found it busy leaves the holder's
// claim in place.
TConnectionOwner::TExchangeScope::~TExchangeScope() {
    if (acquired_) owner_.FExchangeBusy = false;
}

// Gives crCancelled when keep-alive is off or another exchange holds the flag, and crUnknown when
// the far end has gone. Otherwise it returns the header reading's result.
int32_t TConnectionOwner::KeepConnectionActiveTimerTimer() {
    if (!FKeepAliveRunning) return crCancelled;
    TExchangeScope scope(*this);
    if (!scope.Acquired()) return crCancelled;
    if (CheckFarEnd()) return crUnknown;
    return FLink.UpdateHeaderReadings();
}

}  // namespace tarvik::link
