#pragma once
// The single gateway to a data logger: a checked command/reply exchange over a byte port, with the logger's
// handshake characters ('*' ready, '?' send again), XOR parity, the offset search over leading garbage,
// retries, time-outs, cancel, progress and diagnostics. Optionally every attempt travels in CRC-checked
// packets through a TCP relay.
//
// The link does blocking I/O on the thread that owns it; only cancel requests come from other threads.

#include "link/CommunicationProgress.h"
#include "link/Diagnostics.h"
#include "link/ResultCodes.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik::platform {
class BytePort;
}

namespace tarvik::link {

struct TKanoDateTime;
struct TKanoPrimaryHeader;
using TLoggerHeader = std::array<uint8_t, 160>;
using TLoggerNotepad = std::array<uint8_t, 512>;

constexpr int kRawBytesPerLine = 64;
// Raw download text helpers.
QString HexLineOfHeader(const TLoggerHeader& header);
// Line 0 of a raw text back into a header: zero-filled, then at most 160 bytes from the hex pairs.
// Throws std::invalid_argument("Illegal character in hex string") for a character that is not hexadecimal.
void ConvertFirstLineOfRawFileToHeader(const QString& FirstLineOfRawFile, TLoggerHeader& LoggerHeader);
// Hexadecimal text to integer; empty text gives 0; throws std::invalid_argument("Illegal character in hex
// string").
int64_t HexToInt(const QString& HexStr);
// Appends `data` as data lines of 64 bytes, the padded last line and the closing line.
void AppendRawDataLines(QStringList& raw, const QByteArray& data);
// Where notepad n starts: right after the recording memory, modulo 64 KB.
int NotepadAddress(const TLoggerHeader& header, int notepadNumber);

// First-generation command bytes.
enum : uint8_t {
    cmdReadClock = 0xC0,
    cmdWriteClock = 0xC1,
    cmdReadPrimaryHeader = 0xC2,
    cmdWritePrimaryHeader = 0xC3,
    cmdReadMemory = 0xC4,
    cmdGetSecondaryHeader = 0xC5,
    cmdWriteLowerNotepad = 0xC7,
    cmdWriteUpperNotepad = 0xC8,
    cmdSetSector = 0xC9,
    cmdUpdateFirmware = 0xCA,
    cmdSetAUXPowerStatus = 0xCC,
    cmdUpdateHeaderReadings = 0xCD,
    cmdRestart = 0xCE,
    cmdClearAdminNotepad = 0xD0,
    cmdWriteAdminNotepad = 0xD1,
    cmdReadAdminNotepad = 0xD2,
    cmdCopyNotepadToNVFlashOnCPU = 0xD3,
    cmdSetReadFlashHeader = 0xD9,
};

// WritePrimaryHeader block flags.
enum : uint16_t {
    wphBlock0 = 1,
    wphBlock1 = 2,
    wphBlock2 = 4,
    wphBlock3 = 8,
    wphBlock4 = 16,
    wphAllProgramBlocks = 19,
};

constexpr uint8_t kStar = 0x2A;
constexpr uint8_t kQuestion = 0x3F;
// Shortest packet reply wait: on a LAN the measured round trip is a few milliseconds, far below what a
// relay needs to collect a logger's reply.
constexpr int kPacketTimeOutFloorMs = 400;

class TLoggerHWInterface {
public:
    TLoggerHWInterface();
    TLoggerHWInterface(const TLoggerHWInterface&) = delete;
    TLoggerHWInterface& operator=(const TLoggerHWInterface&) = delete;
    ~TLoggerHWInterface();

    // Events, all optional.
    std::function<void(int downloadSize)> OnMemDownloadStart;
    std::function<void(int downloadSize, int progress)> OnMemDownloadProgress;
    std::function<void()> OnMemDownloadStop;
    std::function<void(int progress, int maxProgress)> OnExtendedHeaderRead;
    // Audible signal (system beep) the link gives on repeated refusals; a GUI plays it, the CLI ignores it.
    std::function<void()> OnBeep;

    void DoOnMemDownloadStart(int downloadSize);
    void DoOnMemDownloadProgress(int downloadSize, int progress);
    void DoOnMemDownloadStop();
    void DoOnExtendedHeaderRead(int progress, int maxProgress);

    // Binds the link to a port (not owned). Call Initialize afterwards.
    void SetPort(platform::BytePort* port) { COMPort = port; }
    platform::BytePort* PortComponent() const { return COMPort; }
    void SetCommunicationProgress(TCommunicationProgress* progress) { FCommunicationProgress = progress; }
    TCommunicationProgress* CommunicationProgress() const { return FCommunicationProgress; }
    TDiagnosticsLog& Diagnostics() { return FDiagnostics; }

    void Initialize();

    // Checked exchange, short form: both flags are treated as on, the error text is dropped.
    int32_t Talk(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize,
                 bool CheckForQuestionMarkError, bool AccountForLeadingStarsInData);
    // Middle form.
    int32_t Talk(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize, QString& ErrorString,
                 bool CheckForQuestionMarkError, bool AccountForLeadingStarsInData);
    // Full form.
    int32_t Talk(const QByteArray& COMOutput, QByteArray& COMInput, QByteArray& ExtraBytesStream,
                 int ExpectedReturnSize, QString& ErrorString, bool CheckForQuestionMarkError,
                 bool AccountForLeadingStarsInData);
    // One unchecked send/receive.
    int32_t RawTalk(const QByteArray& COMOutput, QByteArray& COMInput, int TimeOutInms, int ExpectedReturnSize);
    // One packet exchange through a relay.
    int32_t TalkWithPackets(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize,
                            QString& DiagnosticsString, QString& ErrorString, bool CheckForQuestionMarkError,
                            bool AccountForLeadingStarsInData);

    static bool DataXORCheck(const QByteArray& data);
    static bool DataXORCheck(const QByteArray& data, QString& DataString, QString& MyCheckSum, QString& DataChecksum);
    static uint8_t GenerateXORParityCheck(const QByteArray& data);
    // Appends the parity byte to a command.
    static QByteArray WithParity(QByteArray command);
    // A command without arguments: its byte, and its parity, which is the same byte.
    static QByteArray Bare(uint8_t command) { return QByteArray(2, static_cast<char>(command)); }

    // The receive path: every chunk the port delivers, in arrival order.
    void COMPortTriggerAvail(const QByteArray& chunk);

    void SetProgressAsPercent(double percent);

    // The operator's Cancel: stops multi-sector loops and, when allowed, the exchange in progress.
    // Safe to call from any thread.
    void CancelCommunication();

    // Packet latency bookkeeping.
    double AveragePacketLatency() const;
    double MaxPacketLatencyDeviation() const;
    void ClearPacketData();
    // The packet reply wait, in ms, for the next attempt.
    int PacketReplyTimeOutMs() const;

    // Clock and one-shot commands.
    int32_t GetKanoDateTime(TKanoDateTime& DateTime);
    int32_t QKSetKanoDateTime(const TKanoDateTime& Date);
    int32_t ReadPrimaryHeader(TKanoPrimaryHeader& Data);
    int32_t WritePrimaryHeader(const TKanoPrimaryHeader& Data, uint16_t Flags);
    int32_t UpdateHeaderReadings();
    int32_t SendBadParityUpdateHeader();
    int32_t Restart();
    int32_t SetAUXPowerStatus(int Status);

    // Memory.
    int32_t ReadMemBlock(int StartAddr, int StopAddr, QByteArray& ReturnData);
    int32_t ReadMemBlock(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString);
    int32_t ReadMemBlockWithBadParity(int StartAddr, int StopAddr, QByteArray& ReturnData);
    int32_t ReadMemBlockWithBadParity(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString);
    int32_t ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData);
    int32_t ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString);
    int32_t ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString, int& LastAddressRead);
    int32_t GetPrimaryHeaderForRawDownload(int& BeginningAddr, int& EndAddr, int& MemLimit, QStringList& RawFileStrings,
                                           int StartPosition, int StopPosition);
    int32_t DownloadLogger(QStringList& RawFileStrings, const TLoggerHeader& LoggerHeader);
    int32_t BackloadLogger(QStringList& RawFileStrings, const QStringList& PreviousRawFileStringList,
                           const TLoggerHeader& LoggerHeader);
    bool WritePartialDownload(const QByteArray& ARawDataStream, QStringList& ARawFileStrings, QString& AErrorString,
                              int ALastAddressRead);
    // The error text of the last download or backload.
    QString DownloadErrorText() const { return FDownloadErrorText; }

    // The 160-byte header and the DAT configuration text.
    int32_t QKReadLoggerHeader(TLoggerHeader& LoggerHeader);
    int32_t QKReadLoggerHeaderFromFlash(TLoggerHeader& LoggerHeader);
    int32_t SetSector(int Sector);
    int32_t SetReadFlashHeader(bool Value);
    // Throws std::invalid_argument for a missing or non-numeric DAT line, before anything is sent.
    int32_t QKWriteLogger(int LoggerNumber, const QString& LoggerDescription, const QStringList& DatStrList);
    int32_t QKSendDat(const QString& DatFileName, int LoggerNumber, const QString& LoggerDescription);
    int32_t QKGetHeader(const QString& HeaderFileName);
    int32_t QKGetSecondaryHeader(const QString& HeaderFileName);
    int32_t QKGetFullHeader(const QString& HeaderFileName);

    // Notepads and the admin notepad.
    int32_t ReadNotepad(TLoggerNotepad& Data, const TLoggerHeader& LoggerHeader);
    int32_t ReadNotepad(int NotepadNumber, TLoggerNotepad& Data, const TLoggerHeader& LoggerHeader);
    int32_t WriteNotepad(const TLoggerNotepad& Data);
    int32_t WriteNotepad(int NotepadNumber, const TLoggerNotepad& Data);
    int32_t CopyNotepadToNVFlashOnCPU();
    int32_t ClearAdminNotepad();
    int32_t WriteAdminNotepad(const QByteArray& Data);
    int32_t WriteAdminNotepadLog(const QByteArray& Data);
    int32_t ReadAdminNotepad(QByteArray& Data);
    int32_t ReadAdminNotepadLog(QByteArray& Data);

    // Properties.
    int PacketSize() const { return FPacketSize; }
    void SetPacketSize(int v) { FPacketSize = v; }
    int OverSample() const { return FOverSample; }
    void SetOverSample(int v) { FOverSample = v; }
    int GlobalTimeOut() const { return FGlobalTimeOut; }
    void SetGlobalTimeOut(int v) { FGlobalTimeOut = v; }
    int GlobalCOMTimeOut() const { return FGlobalCOMTimeOut; }
    void SetGlobalCOMTimeOut(int seconds) { FGlobalCOMTimeOut = seconds; }
    int AdminNotepadReadBlockSize() const { return FAdminNotepadReadBlockSize; }
    void SetAdminNotepadReadBlockSize(int v) { FAdminNotepadReadBlockSize = v; }
    int AdminNotepadWriteBlockSize() const { return FAdminNotepadWriteBlockSize; }
    void SetAdminNotepadWriteBlockSize(int v) { FAdminNotepadWriteBlockSize = v; }
    int MaxXORRetries() const { return FMaxXORRetries; }
    void SetMaxXORRetries(int v) { FMaxXORRetries = v; }
    bool UsePackets() const { return FUsePackets; }
    void SetUsePackets(bool v) { FUsePackets = v; }
    bool WaitForStarToSend() const { return FWaitForStarToSend; }
    void SetWaitForStarToSend(bool v) { FWaitForStarToSend = v; }
    bool WaitForStarToSendSetClock() const { return FWaitForStarToSendSetClock; }
    void SetWaitForStarToSendSetClock(bool v) { FWaitForStarToSendSetClock = v; }
    bool WaitForTrailingStar() const { return FWaitForTrailingStar; }
    void SetWaitForTrailingStar(bool v) { FWaitForTrailingStar = v; }
    int InterCharacterDelay() const { return FInterCharacterDelay; }
    void SetInterCharacterDelay(int ms);
    int BytePeriod() const { return FBytePeriod; }
    void SetBytePeriod(int ms);
    double DelayOnError() const { return FDelayOnError; }
    void SetDelayOnError(double v) { FDelayOnError = v; }
    int DataReturnTimeOut() const { return FDataReturnTimeOut; }
    void SetDataReturnTimeOut(int v) { FDataReturnTimeOut = v; }
    int TalkTimeout() const { return FTalkTimeout; }
    void SetTalkTimeout(int v) { FTalkTimeout = v; }
    int Latency() const { return FLatency; }
    void SetLatency(int ms);
    int StarLatency() const { return FStarLatency; }
    int PacketID() const { return FPacketID; }
    void SetPacketID(int v) { FPacketID = v; }
    bool LogDiagnostics() const { return FLogDiagnostics; }
    void SetLogDiagnostics(bool v) { FLogDiagnostics = v; }
    int Generation() const { return FGeneration; }
    void SetGeneration(int v) { FGeneration = v; }
    double TarvikVersion() const { return FTarvikVersion; }
    void SetTarvikVersion(double v) { FTarvikVersion = v; }
    bool PiggyBackReadMemEvent() const { return FPiggyBackReadMemEvent; }
    void SetPiggyBackReadMemEvent(bool v) { FPiggyBackReadMemEvent = v; }
    bool CommunicationCancelled() const { return FCommunicationCancelled.load(); }
    void SetCommunicationCancelled(bool v);
    bool CommunicationCanBeCancelled() const { return FCommunicationCanBeCancelled.load(); }
    void SetCommunicationCanBeCancelled(bool v);
    bool MultipleDownloadsCanceled() const { return FMultipleDownloadsCanceled.load(); }
    void SetMultipleDownloadsCanceled(bool v) { FMultipleDownloadsCanceled = v; }
    std::atomic<bool> SafeToTerminateApplication{true};
    // Bytes sent and received through the bound port so far; any thread may read them (the send and
    // receive lights poll them instead of being told of every byte).
    quint64 BytesSent() const { return FBytesSent.load(std::memory_order_relaxed); }
    quint64 BytesReceived() const { return FBytesReceived.load(std::memory_order_relaxed); }

    // Why the port could not be opened in the last exchange (empty when it opened).
    QString LastOpenError() const { return FLastOpenError; }
    // The failure text the last checked exchange added to its ErrorString (empty after a clean exchange).
    QString LastErrorText() const { return FLastErrorText; }

    // Exchange state, readable for diagnostics and tests.
    const QByteArray& DataStream() const { return FDataStream; }
    const QByteArray& LastDataStream() const { return FLastDataStream; }
    int XORFailures() const { return FXORFailures; }
    int TimeOuts() const { return FTimeOuts; }
    int QuestionMarksFound() const { return FQuestionMarksFound; }
    bool SendingCommandFailed() const { return FSendingCommandFailed; }
    const std::array<double, 10>& LastPacketLatencies() const { return FLastPacketLatencies; }

private:
    enum class WaitEnd { Returned, TimedOut, Cancelled };
    WaitEnd WaitForReply(int timeoutMs);
    bool CancelRequested();
    // Pause that gives up early on cancel; used where the logger needs time, never to wait for a reply.
    void PauseMs(int ms);
    void SendBytePaced(const QByteArray& bytes);
    void SendBlock(const QByteArray& bytes);
    void LogSent(const QByteArray& bytes);
    void SaveAndClearDataStream();
    // Completion of a parity-checked reply whose bytes do not yet settle which offset holds it.
    void CheckParityReplyCompletion(bool countComplete);
    int CurrentBaud() const;
    int32_t TalkImpl(const QByteArray& COMOutput, QByteArray& COMInput, QByteArray& ExtraBytesStream,
                     int ExpectedReturnSize, QString& ErrorString, bool CheckForQuestionMarkError,
                     bool AccountForLeadingStarsInData);
    void LogException(const QString& what);
    void Beep(int times);
    void Log(TDiagMemo memo, const QString& text) {
        if (FLogDiagnostics) FDiagnostics.Add(memo, text);
    }
    void Chart(const char* series, double value) {
        if (FLogDiagnostics) FDiagnostics.AddChartPoint(series, value);
    }
    void PacketLogLine(int firstId, int id, int ms, bool request, const QByteArray& bytes);
    static double NowSeconds();

    TCommunicationProgress* FCommunicationProgress = nullptr;
    TDiagnosticsLog FDiagnostics;
    std::atomic<bool> FMultipleDownloadsCanceled{false};
    std::atomic<bool> FCommunicationCancelled{false};
    std::atomic<bool> FCommunicationCanBeCancelled{false};
    std::atomic<quint64> FBytesSent{0};
    std::atomic<quint64> FBytesReceived{0};
    bool FPiggyBackReadMemEvent = false;
    bool FOperationTimedOut = false;
    int FPacketSize = 0;
    int FOverSample = 0;
    int FGlobalTimeOut = 0;
    int FGlobalCOMTimeOut = 0;
    int FAdminNotepadReadBlockSize = 0;
    int FAdminNotepadWriteBlockSize = 0;
    int FMaxXORRetries = 0;
    bool FUsePackets = false;
    bool FWaitForStarToSend = false;
    bool FWaitForStarToSendSetClock = false;
    bool FWaitForTrailingStar = false;
    int FInterCharacterDelay = 0;
    int FBytePeriod = 0;
    double FDelayOnError = 0;
    int FDataReturnTimeOut = 0;
    int FTalkTimeout = 0;
    int FLatency = 0;
    int FStarLatency = 0;
    int FCurrentLatencySample = 0;
    int FPacketID = 0;
    std::array<double, 256> FPacketIDStartTimes{};
    std::array<double, 10> FLastPacketLatencies{};  // slots 1..10 of the ring at indices 0..9
    bool FLogDiagnostics = false;
    int FGeneration = 0;
    platform::BytePort* COMPort = nullptr;
    double FTarvikVersion = 4.0;
    QString FLastOpenError;
    QString FLastErrorText;
    QString FDownloadErrorText;

    // Reads a block until two copies agree (counting `heldCopy` when given): XOR parity misses two flips of
    // the same bit, which a noisy line makes likely over a long download.
    int32_t ReadAgreedBlock(int start, int stop, QByteArray& out, QString& ErrorString, const QByteArray* heldCopy,
                            bool* disagreed);
    int32_t ReadMemBlockImpl(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString, bool badParity);
    int32_t ReadAdminBlocks(bool downwards, QByteArray& Data);
    int32_t SaveHeaderReply(uint8_t command, const QString& fileName, bool save);

    // Exchange state: one exchange at a time.
    QByteArray FDataStream;
    QByteArray FOutputDataStream;
    QByteArray FLastDataStream;
    int FDataReturnSize = 0;
    bool FDataReturned = false;
    int FDataToSendSize = 0;
    bool FWaitingToSendData = false;
    bool FCheckForQuestionMark = false;
    bool FAccountForLeadingStars = false;
    int FQuestionMarksFound = 0;
    bool FSendingCommandFailed = false;
    int FXORFailures = 0;
    int FTimeOuts = 0;
    // Set once a block read met a fault in this download: from then on every block is read until two copies
    // agree.
    bool FLineIsNoisy = false;
    // Blocks read before the line showed noise, confirmed by a second read once it does. Within one
    // download the list spans every memory read of it; otherwise one read.
    struct TUnconfirmedBlock {
        QByteArray* Buffer;
        qsizetype At;
        int Address;
        int Length;
    };
    std::vector<TUnconfirmedBlock> FUnconfirmed;
    bool FInDownload = false;
    struct TDownloadScope {
        explicit TDownloadScope(TLoggerHWInterface& link);
        ~TDownloadScope();
        TLoggerHWInterface& Link;
    };
    int32_t ReadAgreedRange(int start, int stop, QByteArray& out, QString& ErrorString, const QByteArray& held,
                            bool& disagreed);
    int32_t ConfirmHeldBlocks(QString& ErrorString, QByteArray& ReturnData, int& LastAddressRead);
    // Set while a checked exchange waits: only then does the offset rule decide completion.
    bool FParityReplyExpected = false;
    // When set, the reply is taken as complete if no byte arrives before this moment.
    std::optional<std::chrono::steady_clock::time_point> FSettleDeadline;
};

// The offset (0..8) of the reply of `size` bytes in what was received, or -1. The reply passes parity and is
// followed only by '*' bytes, at least `expectedTrailingStars` of them: the logger sends nothing else after a
// reply, so a window with other bytes after it was cut from the wrong place.
int AcceptedReplyOffset(const QByteArray& received, int size, int expectedTrailingStars = 0);

}  // namespace tarvik::link
