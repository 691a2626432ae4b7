/*
 * Exchanges commands and replies with a logger over a byte port. The Talk overloads lead to
 * TalkImpl. On each attempt TalkImpl opens the port, sends the command (as one block, byte by
 * byte, or on the logger's star), then waits in WaitForReply. WaitForReply feeds each incoming
 * chunk to COMPortTriggerAvail, which builds up FDataStream, resends when the logger answers '?',
 * and sets FDataReturned once the reply looks complete. TalkImpl then locates the reply by parity
 * and star count through AcceptedReplyOffset, and retries until the counters pass FMaxXORRetries.
 * In packet mode TalkWithPackets wraps the command, and RawTalk does the exchange with a time-out
 * learned from past round trips. The receive state (FDataStream, FDataReturned, FDataReturnSize,
 * FParityReplyExpected, FSettleDeadline) is shared by these methods and reset at the end of each
 * exchange.
 */
#include "link/LoggerHWInterface.h"

#include "link/Packets.h"
#include "platform/BytePort.h"
#include "platform/Hex.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tarvik::link {

using platform::HexPlain;
using platform::HexSpaced;
using Clock = std::chrono::steady_clock;

namespace {
constexpr int kCancelCheckMs = 50;  // wait loops look at the cancel token at least this often
// How long to pause after a '?' before the command is sent again.
constexpr int kQuestionPauseMs = 225;
// A buffer longer than this is moved to FLastDataStream and cleared.
constexpr int kOverflowLimit = 10000;
// Reply windows are tried at offsets 0 to 8, so up to eight stray bytes may stand before a reply.
constexpr int kOffsetSearchLimit = 8;
constexpr int kSettleMs = 30;  // quiet spell after which a buffer that may hold a reply is taken as it stands
}  // namespace

TLoggerHWInterface::TLoggerHWInterface() {
    // -1 marks an empty slot. The latency statistics skip values that are not positive, and
    // TalkWithPackets skips unset start times.
    FPacketIDStartTimes.fill(-1.0);
    FLastPacketLatencies.fill(-1.0);
}

TLoggerHWInterface::~TLoggerHWInterface() = default;

void TLoggerHWInterface::DoOnMemDownloadStart(int downloadSize) {
    if (OnMemDownloadStart) OnMemDownloadStart(downloadSize);
}

void TLoggerHWInterface::DoOnMemDownloadProgress(int downloadSize, int progress) {
    if (OnMemDownloadProgress) OnMemDownloadProgress(downloadSize, progress);
    // Piggy-backed download progress is forwarded as (progress, size), the argument order of the
    // extended-header event.
    if (FPiggyBackReadMemEvent) DoOnExtendedHeaderRead(progress, downloadSize);
}

void TLoggerHWInterface::DoOnMemDownloadStop() {
    if (OnMemDownloadStop) OnMemDownloadStop();
}

void TLoggerHWInterface::DoOnExtendedHeaderRead(int progress, int maxProgress) {
    if (OnExtendedHeaderRead) OnExtendedHeaderRead(progress, maxProgress);
}

// Packet IDs restart at -1, so the next packet gets ID 0. The framing is 8 data bits, 2 stop bits
// and no parity, which gives the 11-bit character time used by the pacing setters.
void TLoggerHWInterface::Initialize() {
    FPacketSize = 64;
    FPiggyBackReadMemEvent = false;
    FCommunicationCancelled = false;
    SetCommunicationCanBeCancelled(true);
    SafeToTerminateApplication = true;
    FPacketID = -1;
    ClearPacketData();
    if (COMPort) COMPort->SetFraming(8, 2, platform::Parity::None);
}

// ---------------------------------------------------------------------------------------------------------
// Pacing values

int TLoggerHWInterface::CurrentBaud() const {
    // With no port, or a rate of 0, pacing is worked out for 4800 baud.
    const int baud = COMPort ? COMPort->BaudRate() : 0;
    return baud > 0 ? baud : 4800;
}

void TLoggerHWInterface::SetInterCharacterDelay(int ms) {
    FInterCharacterDelay = ms;
    // 11000 / baud is the time of one 11-bit character in ms. At 4800 baud that is 2.29, which
    // rounds to 2, so a 5 ms delay gives a 7 ms byte period. At 115200 the character term rounds
    // to 0.
    FBytePeriod = ms + static_cast<int>(std::nearbyint(11000.0 / CurrentBaud()));
}

void TLoggerHWInterface::SetBytePeriod(int ms) {
    FBytePeriod = ms;
    // The inverse of SetInterCharacterDelay. A period shorter than the character time leaves a
    // negative delay, which TalkImpl treats as a block send.
    FInterCharacterDelay = ms - static_cast<int>(std::nearbyint(11000.0 / CurrentBaud()));
}

void TLoggerHWInterface::SetLatency(int ms) {
    FLatency = ms;
    // One star per started 225 ms of latency, plus one. For example, 675 ms gives 4, 900 ms gives
    // 5, 125 ms gives 1, and 0 gives 0. The receive path lets this many stars lead a '?', and
    // waits for this many extra bytes on one-byte replies.
    FStarLatency = ms > 0 ? ms / 225 + 1 : 0;
}

void TLoggerHWInterface::SetCommunicationCancelled(bool v) {
    // While cancellation is disabled a request is ignored, and the flag keeps its value.
    if (FCommunicationCanBeCancelled) FCommunicationCancelled = v;
}

void TLoggerHWInterface::SetCommunicationCanBeCancelled(bool v) {
    FCommunicationCanBeCancelled = v;
    if (FCommunicationProgress) FCommunicationProgress->SetCommunicationCanBeCancelled(v);
}

void TLoggerHWInterface::CancelCommunication() {
    // The multiple-download flag is set even when the current exchange cannot be cancelled.
    FMultipleDownloadsCanceled = true;
    SetCommunicationCancelled(true);
}

void TLoggerHWInterface::SetProgressAsPercent(double percent) {
    if (FCommunicationProgress) FCommunicationProgress->SetProgressAsPercent(percent);
}

// ---------------------------------------------------------------------------------------------------------
// Parity

bool TLoggerHWInterface::DataXORCheck(const QByteArray& data) {
    // The last byte must equal the XOR of all bytes before it. Fewer than two bytes always fail.
    if (data.size() < 2) return false;
    uint8_t x = 0;
    for (qsizetype i = 0; i + 1 < data.size(); ++i) x ^= static_cast<uint8_t>(data[i]);
    return x == static_cast<uint8_t>(data.back());
}

bool TLoggerHWInterface::DataXORCheck(const QByteArray& data, QString& DataString, QString& MyCheckSum,
                                      QString& DataChecksum) {
    // An empty input reports "00" as the computed checksum. A single byte yields an empty body
    // with checksum 00 and fails.
    if (data.isEmpty()) {
        DataString.clear();
        MyCheckSum = "00";
        DataChecksum.clear();
        return false;
    }
    const QByteArray body = data.left(data.size() - 1);
    const uint8_t mine = GenerateXORParityCheck(body);
    DataString = HexPlain(body);
    MyCheckSum = HexPlain(QByteArray(1, static_cast<char>(mine)));
    DataChecksum = HexPlain(data.right(1));
    return data.size() >= 2 && mine == static_cast<uint8_t>(data.back());
}

uint8_t TLoggerHWInterface::GenerateXORParityCheck(const QByteArray& data) {
    uint8_t x = 0;
    for (char c : data) x ^= static_cast<uint8_t>(c);
    return x;
}

QByteArray TLoggerHWInterface::WithParity(QByteArray command) {
    // For example, {0x10, 0x03} becomes {0x10, 0x03, 0x13}.
    command.append(static_cast<char>(GenerateXORParityCheck(command)));
    return command;
}

// ---------------------------------------------------------------------------------------------------------
// Sending

void TLoggerHWInterface::LogSent(const QByteArray& bytes) {
    // The byte count is kept even when diagnostics are off.
    FBytesSent.fetch_add(static_cast<quint64>(bytes.size()), std::memory_order_relaxed);
    if (!FLogDiagnostics) return;
    FDiagnostics.Add(TDiagMemo::RawCom, ">" + HexSpaced(bytes));
    FDiagnostics.AddFormattedOutput(bytes);
}

void TLoggerHWInterface::SendBytePaced(const QByteArray& bytes) {
    // The logger's receiver needs the pause between bytes; this is the send path, not a reply wait.
    for (char b : bytes) {
        COMPort->WriteByte(static_cast<uint8_t>(b));
        // The pause follows every byte, the last one included.
        if (FBytePeriod > 0) QThread::msleep(static_cast<unsigned long>(FBytePeriod));
    }
    LogSent(bytes);
}

void TLoggerHWInterface::SendBlock(const QByteArray& bytes) {
    COMPort->Write(bytes);
    LogSent(bytes);
}

void TLoggerHWInterface::SaveAndClearDataStream() {
    // The old buffer is kept in FLastDataStream. The settle deadline is dropped so a quiet-line
    // timer from earlier bytes cannot end the next wait.
    FLastDataStream = FDataStream;
    FDataStream.clear();
    FSettleDeadline.reset();
}

void TLoggerHWInterface::Beep(int times) {
    // Without a handler, nothing happens.
    if (!OnBeep) return;
    for (int i = 0; i < times; ++i) OnBeep();
}

// ---------------------------------------------------------------------------------------------------------
// Waiting

bool TLoggerHWInterface::CancelRequested() {
    return FCommunicationCancelled.load();
}

// Sleeps in slices of at most 50 ms and stops early on a cancel request. Unlike WaitForReply, it
// leaves the cancel flag set for the caller to see. Zero or negative ms return at once.
void TLoggerHWInterface::PauseMs(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!CancelRequested()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        QThread::msleep(static_cast<unsigned long>(std::min<long long>(left, kCancelCheckMs)));
    }
}

// Loops until COMPortTriggerAvail or the settle timer sets FDataReturned. If the flag is already
// set, it returns Returned without waiting.
TLoggerHWInterface::WaitEnd TLoggerHWInterface::WaitForReply(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    while (!FDataReturned) {
        if (CancelRequested()) {
            // The flag is cleared so the next exchange does not stop at once.
            FCommunicationCancelled = false;
            return WaitEnd::Cancelled;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return WaitEnd::TimedOut;
        if (!COMPort || !COMPort->IsAlive()) {
            // Nothing can arrive on a dead port; waiting out the time-out would only spin.
            if (COMPort && COMPort->BytesAvailable() > 0) {
                COMPortTriggerAvail(COMPort->ReadAvailable());
                continue;
            }
            return WaitEnd::TimedOut;
        }
        // Each wait slice is at most 50 ms, so cancel requests are seen promptly. It is shortened
        // further when the settle deadline comes sooner.
        long long slice = std::min<long long>(left, kCancelCheckMs);
        if (FSettleDeadline) {
            const long long settle =
                std::chrono::duration_cast<std::chrono::milliseconds>(*FSettleDeadline - Clock::now()).count();
            if (settle <= 0) {
                // The line went quiet: what stands in the buffer is all the logger sent.
                FSettleDeadline.reset();
                FDataReturned = true;
                break;
            }
            slice = std::min(slice, settle);
        }
        // Blocks on the device until bytes arrive: a reply ends the wait as soon as it is complete.
        if (COMPort->WaitForData(static_cast<int>(slice))) {
            const QByteArray chunk = COMPort->ReadAvailable();
            if (!chunk.isEmpty()) COMPortTriggerAvail(chunk);
        }
    }
    return WaitEnd::Returned;
}

// ---------------------------------------------------------------------------------------------------------
// Receive path

int AcceptedReplyOffset(const QByteArray& received, int size, int expectedTrailingStars) {
    // Returns the offset of a window of size bytes whose last byte is the XOR of the others and
    // which has only stars after it, or -1. Sizes below 2 never match. For example, with one
    // trailing star expected, the 13 bytes '*', ten data bytes, parity, '*' match exactly at
    // offset 1.
    const qsizetype total = received.size();
    if (size < 2) return -1;
    int exact = -1, fallback = -1;
    qsizetype fallbackTrailing = 0;
    for (int offset = 0; offset <= kOffsetSearchLimit && offset + size <= total; ++offset) {
        uint8_t x = 0;
        for (int i = 0; i < size - 1; ++i) x ^= static_cast<uint8_t>(received[offset + i]);
        const auto parity = static_cast<uint8_t>(received[offset + size - 1]);
        if (x != parity) continue;
        bool onlyStars = true;
        for (qsizetype i = offset + size; i < total && onlyStars; ++i)
            onlyStars = static_cast<uint8_t>(received[i]) == kStar;
        if (!onlyStars) continue;
        // Stars at the edges of a reply make neighbouring windows pass too (a parity byte of 0x2A after a
        // leading star, a first byte of 0x2A before a trailing one). The logger sends a known number of stars
        // after a reply, so the window followed by exactly that many is the reply; failing that, the one
        // followed by the fewest, where a parity byte of 0x2A stands for the trailing star.
        const qsizetype trailing = total - offset - size;
        // The lowest offset with the exact star count wins.
        if (trailing == expectedTrailingStars && exact < 0) exact = offset;
        const qsizetype counted = trailing + (expectedTrailingStars > 0 && parity == kStar ? 1 : 0);
        // The fallback keeps the window with the fewest trailing stars, and the lower offset on a
        // tie. For example, eleven bytes ending in a parity of 0x2A count as one trailing star at
        // offset 0.
        if (counted >= expectedTrailingStars && (fallback < 0 || trailing < fallbackTrailing)) {
            fallback = offset;
            fallbackTrailing = trailing;
        }
    }
    return exact >= 0 ? exact : fallback;
}

// Called once enough bytes for a parity reply stand. It either ends the wait now (a reply found,
// or no later byte could help), arms a quiet-line timer, or does nothing and lets more bytes
// arrive.
void TLoggerHWInterface::CheckParityReplyCompletion(bool countComplete) {
    const int n = FDataReturnSize;
    // Each chunk restarts the decision. The timer is armed again below if the reply is still
    // undecided.
    FSettleDeadline.reset();
    const bool accepted = AcceptedReplyOffset(FDataStream, n, FWaitForTrailingStar ? 1 : 0) >= 0;
    if (countComplete && accepted) {
        FDataReturned = true;
        return;
    }
    // Could later bytes still put a reply at an offset the search tries? Not once a byte other than '*'
    // stands beyond the last window it would look at.
    qsizetype lastNonStar = FDataStream.size() - 1;
    while (lastNonStar >= 0 && static_cast<uint8_t>(FDataStream[lastNonStar]) == kStar) --lastNonStar;
    // The last window the search can try ends at index kOffsetSearchLimit + n - 1. For n = 11 that
    // is index 18, so a non-star at index 19 or later follows every window and fails them all.
    const bool moreCouldHelp = lastNonStar < kOffsetSearchLimit + n;
    if (countComplete && !moreCouldHelp) {
        FDataReturned = true;  // the evaluation will count it as garbled
        return;
    }
    if (countComplete || accepted) {
        // Either enough bytes stand but no offset holds a reply yet (stray bytes in front, the rest still
        // coming), or a reply stands where the star count says more must come (a reply whose first byte is
        // 0x2A). Bytes arriving in pieces must not end the wait on a window that parity passes by chance:
        // end it only when the line has been quiet for a few characters.
        const int charMs = static_cast<int>(std::ceil(10000.0 / CurrentBaud()));
        FSettleDeadline = Clock::now() + std::chrono::milliseconds(kSettleMs + 4 * charMs);
    }
}

// Every chunk read in WaitForReply passes here. The chunk is counted and logged before anything
// else, so dropped bytes still show in the diagnostics.
void TLoggerHWInterface::COMPortTriggerAvail(const QByteArray& chunk) {
    FBytesReceived.fetch_add(static_cast<quint64>(chunk.size()), std::memory_order_relaxed);
    if (FLogDiagnostics) Log(TDiagMemo::RawCom, "<" + HexSpaced(chunk));

    // Star-wait send: the command goes out when the logger says it is ready.
    if (FWaitForStarToSend && FDataToSendSize > 0 && !FWaitingToSendData) {
        // A star at the end of the buffered bytes releases the parked command. The buffer is
        // cleared so the reply is collected from empty.
        FWaitingToSendData = true;
        FDataStream.append(chunk);
        if (!FDataStream.isEmpty() && static_cast<uint8_t>(FDataStream.back()) == kStar) {
            FDataStream.clear();
            SendBytePaced(FOutputDataStream);
            FWaitingToSendData = false;
            FDataToSendSize = 0;
        }
        return;
    }

    if (FDataReturned || FDataReturnSize <= 0) return;  // no reply expected: dropped after logging

    FDataStream.append(chunk);
    if (FLogDiagnostics) {
        FDiagnostics.Add(TDiagMemo::RawCom, "<" + HexSpaced(FDataStream));
        FDiagnostics.AddFormattedInput(chunk);
    }

    // While a star-wait send is still pending, the bytes are only buffered and nothing is
    // evaluated.
    if (!FWaitingToSendData) {
        // Send-again check.
        bool questionFound = false;
        // A '?' counts only among the first FStarLatency + 1 bytes, and only with nothing but
        // stars before it. Once the retry count passes FMaxXORRetries, no more '?' are looked for.
        if (FCheckForQuestionMark && !FDataStream.isEmpty() && FQuestionMarksFound <= FMaxXORRetries) {
            for (int i = 0; i < FDataStream.size() && i < FStarLatency + 1; ++i) {
                const auto b = static_cast<uint8_t>(FDataStream[i]);
                if (b == kQuestion) {
                    questionFound = true;
                    break;
                }
                if (b != kStar) break;
            }
            if (questionFound) {
                PauseMs(kQuestionPauseMs);
                // On the last allowed retry, a one-byte reply ends as a failed send, which
                // TalkImpl then counts as a parity failure. A longer reply stops looking for '?'
                // and is sent one final time.
                if (FQuestionMarksFound >= FMaxXORRetries - 1) {
                    if (FDataReturnSize == 1) {
                        FDataToSendSize = 0;
                        FDataReturned = true;
                        FSendingCommandFailed = true;
                        Beep(1);
                        if (FDataStream.size() > kOverflowLimit) SaveAndClearDataStream();
                        return;
                    }
                    FCheckForQuestionMark = false;
                }
                ++FQuestionMarksFound;
                Chart(kSeriesSendErrors, FQuestionMarksFound);
                // The buffer and the port's input are cleared so the resent command's reply starts
                // fresh. With star-wait the command is parked again until the next star.
                SaveAndClearDataStream();
                FDataReturned = false;
                COMPort->FlushInput();
                if (FWaitForStarToSend) {
                    FDataToSendSize = static_cast<int>(FOutputDataStream.size());
                    FWaitingToSendData = false;
                } else {
                    SendBytePaced(FOutputDataStream);
                    FWaitingToSendData = false;
                }
                return;
            }
            Chart(kSeriesSendErrors, 0);
        }

        // Leading and trailing stars.
        int starCount = 0;
        bool lastByteIsAStar = false;
        const qsizetype size = FDataStream.size();
        // Leading stars are counted only once a full reply's worth of bytes stands, and at least
        // one byte is never counted as a leading star.
        if (FDataReturnSize > 1 && size >= FDataReturnSize) {
            while (starCount < size - 1 && static_cast<uint8_t>(FDataStream[starCount]) == kStar) ++starCount;
            if (FWaitForTrailingStar) {
                // The search starts at the parity byte of a reply that begins after the leading
                // stars. So a parity of 0x2A also counts as the trailing star.
                for (qsizetype i = starCount + FDataReturnSize - 1; i < size; ++i)
                    if (static_cast<uint8_t>(FDataStream[i]) == kStar) {
                        lastByteIsAStar = true;
                        break;
                    }
            }
        }

        // Completion.
        if (!FSendingCommandFailed) {
            // For example, an 11-byte reply after 2 leading stars, with a trailing star wanted,
            // needs at least 13 bytes and a star at index 12 or later. Without leading-star
            // accounting, reaching the size is enough.
            const bool countComplete = (FDataReturnSize > 1 && size >= FDataReturnSize + starCount &&
                                        (!FWaitForTrailingStar || lastByteIsAStar)) ||
                                       (FDataReturnSize > 1 && !FAccountForLeadingStars && size >= FDataReturnSize);
            // Only TalkImpl's direct path sets FParityReplyExpected. Other exchanges complete on
            // counts alone.
            if (FParityReplyExpected && FDataReturnSize > 1) {
                if (size >= FDataReturnSize && (!FWaitForTrailingStar || lastByteIsAStar || countComplete))
                    CheckParityReplyCompletion(countComplete);
            } else if (countComplete) {
                FDataReturned = true;
            } else if (FDataReturnSize < 2 && size >= FStarLatency + FDataReturnSize) {
                FDataReturned = true;
            } else if (!FAccountForLeadingStars && size >= FDataReturnSize) {
                FDataReturned = true;
            }
        }
    }

    // A buffer that never completes cannot grow without bound.
    if (FDataStream.size() > kOverflowLimit) SaveAndClearDataStream();
}

// ---------------------------------------------------------------------------------------------------------
// Checked exchange

int32_t TLoggerHWInterface::Talk(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize,
                                 bool /*CheckForQuestionMarkError*/, bool /*AccountForLeadingStarsInData*/) {
    QString ignored;
    // Both flags passed in are ignored; question-mark checks and leading-star accounting are
    // always on.
    return Talk(COMOutput, COMInput, ExpectedReturnSize, ignored, true, true);
}

int32_t TLoggerHWInterface::Talk(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize,
                                 QString& ErrorString, bool CheckForQuestionMarkError,
                                 bool AccountForLeadingStarsInData) {
    // The bytes that follow the reply are dropped here. On success they are still appended to
    // COMInput.
    QByteArray extra;
    return Talk(COMOutput, COMInput, extra, ExpectedReturnSize, ErrorString, CheckForQuestionMarkError,
                AccountForLeadingStarsInData);
}

void TLoggerHWInterface::LogException(const QString& what) {
    if (!FLogDiagnostics) return;
    const QString text = "The talk function raised an exception.\n  The exception read:\n" + what + "\n";
    FDiagnostics.Add(TDiagMemo::ErrorInfo, text);
    FDiagnostics.Add(TDiagMemo::ComInfo, text);
}

int32_t TLoggerHWInterface::Talk(const QByteArray& COMOutput, QByteArray& COMInput, QByteArray& ExtraBytesStream,
                                 int ExpectedReturnSize, QString& ErrorString, bool CheckForQuestionMarkError,
                                 bool AccountForLeadingStarsInData) {
    const qsizetype before = ErrorString.size();
    try {
        const int32_t r = TalkImpl(COMOutput, COMInput, ExtraBytesStream, ExpectedReturnSize, ErrorString,
                                   CheckForQuestionMarkError, AccountForLeadingStarsInData);
        // FLastErrorText keeps only the text this call added to ErrorString.
        FLastErrorText = ErrorString.mid(before);
        return r;
    } catch (const std::exception& e) {
        // Clearing the expected size makes COMPortTriggerAvail drop bytes that come in after the
        // failure.
        FDataReturnSize = 0;
        FParityReplyExpected = false;
        LogException(QString::fromLocal8Bit(e.what()));
        return crUnknown;
    } catch (...) {
        FDataReturnSize = 0;
        FParityReplyExpected = false;
        LogException("unknown exception");
        return crUnknown;
    }
}

// Each pass of the loop is one attempt. Parity failures and time-outs are counted separately, and
// each may reach FMaxXORRetries before its next failure ends the loop. With a limit of 2, three
// parity failures in a row end it with crXORFailed. A cancel or a port-open problem ends it at
// once.
int32_t TLoggerHWInterface::TalkImpl(const QByteArray& COMOutput, QByteArray& COMInput, QByteArray& ExtraBytesStream,
                                     int ExpectedReturnSize, QString& ErrorString, bool CheckForQuestionMarkError,
                                     bool AccountForLeadingStarsInData) {
    if (!COMPort) throw std::runtime_error("No port is connected to the logger link.");
    const int maxCommunicationTimeOuts = FMaxXORRetries;
    FXORFailures = 0;
    FTimeOuts = 0;
    FQuestionMarksFound = 0;
    FCheckForQuestionMark = CheckForQuestionMarkError;
    FAccountForLeadingStars = AccountForLeadingStarsInData;
    FLastOpenError.clear();
    bool goodChecksum = false;
    bool anyFailure = false;
    const QString messageString = "COMOutput=" + HexPlain(COMOutput) + "\n";
    // The trace is read only by the diagnostics; without them an exchange formats nothing.
    const bool tracing = FLogDiagnostics;
    QString trace;

    // Every exit goes through here. Resetting the expected size and parity flag makes any late
    // bytes be dropped, and the charts drop back to 0.
    auto finish = [&](int32_t result) {
        FDataReturnSize = 0;
        FParityReplyExpected = false;
        FSettleDeadline.reset();
        if (FLogDiagnostics) {
            FDiagnostics.Add(TDiagMemo::ComInfo, messageString + trace);
            if (anyFailure) FDiagnostics.Add(TDiagMemo::ErrorInfo, messageString + trace);
            FDiagnostics.AddChartPoint(kSeriesReceiveErrors, 0);
            FDiagnostics.AddChartPoint(kSeriesTimeOuts, 0);
            FDiagnostics.AddChartPoint(kSeriesRetries, 0);
        }
        return result;
    };

    do {
        ExtraBytesStream.clear();
        COMInput.clear();
        if (tracing) {
            trace += QString("  XORFailures=%1\n  TimeOuts=%2\n").arg(FXORFailures).arg(FTimeOuts);
            Log(TDiagMemo::DataLog, ">" + HexSpaced(COMOutput));
        }
        Chart(kSeriesReceiveErrors, FXORFailures);
        Chart(kSeriesTimeOuts, FTimeOuts);
        Chart(kSeriesRetries, FXORFailures + FTimeOuts);
        if (FXORFailures > 0 || FTimeOuts > 0) anyFailure = true;

        bool timedOut = false;
        if (!FUsePackets) {
            FWaitingToSendData = false;
            FSendingCommandFailed = false;
            QString openMessage;
            // The port is opened on each attempt. A port held elsewhere ends the exchange with
            // crPortAlreadyOpen instead of being retried.
            const auto status = COMPort->Open(&openMessage);
            if (status == platform::PortOpenStatus::AlreadyOpen) {
                FLastOpenError = openMessage;
                ErrorString += openMessage + "\n";
                return finish(crPortAlreadyOpen);
            }
            if (status != platform::PortOpenStatus::Ok) {
                // A missing device or a refused permission will not mend itself by retrying.
                FLastOpenError = openMessage;
                ErrorString += openMessage + "\n";
                trace += openMessage + "\n";
                anyFailure = true;
                return finish(crUnknown);
            }
            COMPort->SetRts(true);
            FDataReturned = false;
            // The receive state is set before anything is sent, so the first chunk is judged
            // against this command's reply size.
            SaveAndClearDataStream();
            FDataReturnSize = ExpectedReturnSize;
            FParityReplyExpected = ExpectedReturnSize > 1;
            COMPort->FlushInput();
            FOutputDataStream = COMOutput;
            // The command is parked in FOutputDataStream until a star arrives. The beeps give one
            // more beep than the failures so far.
            if (FWaitForStarToSend) {
                if (FXORFailures > 0) Beep(FXORFailures + 1);
                if (FTimeOuts > 0) Beep(FTimeOuts + 1);
                FDataToSendSize = static_cast<int>(COMOutput.size());
            } else {
                FDataToSendSize = 0;
                // A delay below 1 ms sends the whole command in one write.
                if (FInterCharacterDelay < 1)
                    SendBlock(COMOutput);
                else
                    SendBytePaced(COMOutput);
            }
            const WaitEnd end = WaitForReply(FGlobalCOMTimeOut * 1000);
            if (end == WaitEnd::Cancelled) {
                trace += "Talk Result=crCancelled\n";
                return finish(crCancelled);
            }
            timedOut = end == WaitEnd::TimedOut;
        } else {
            QByteArray payload;
            // Multi-byte replies ask for one extra byte, room for the star a relay returns after a
            // first-generation reply. For example, the 81-byte header asks for 82; one-byte
            // replies ask for 1.
            const int size = ExpectedReturnSize == 1 ? 1 : ExpectedReturnSize + 1;
            const int32_t r = TalkWithPackets(COMOutput, payload, size, trace, ErrorString, CheckForQuestionMarkError,
                                              AccountForLeadingStarsInData);
            if (r == crCancelled) {
                trace += "Talk Result=crCancelled\n";
                return finish(crCancelled);
            }
            if (r != crOK) {
                // A packet failure is pushed past the time-out limit, so the loop ends after this
                // pass. TalkWithPackets has already made its own retries.
                timedOut = true;
                FTimeOuts = maxCommunicationTimeOuts + 1;
                FDataStream.clear();
            } else {
                FDataStream = payload;
            }
            FSendingCommandFailed = false;
        }

        // Evaluation.
        const QByteArray received = FDataStream;
        if (tracing) {
            trace += "  DataStream=" + HexPlain(received) + "\n";
            trace +=
                QString("  DataStream.Size=%1\n  ExpectedReturnSize=%2\n").arg(received.size()).arg(ExpectedReturnSize);
        }
        if (timedOut) {
            ++FTimeOuts;
            trace += QString("The TalkTalk( function timed out trying to communicate ") + " with the data logger. \n";
        } else {
            // A short reply leaves COMInput empty; a long enough one is split at the expected
            // size.
            if (received.size() < ExpectedReturnSize) {
                trace += "  There was not enough data returned.\n";
                goodChecksum = false;
            } else {
                COMInput = received.left(ExpectedReturnSize);
                ExtraBytesStream = received.mid(ExpectedReturnSize);
            }
            if (received.isEmpty()) {
                goodChecksum = false;
            } else if (ExpectedReturnSize < 2) {
                // A one-byte reply passes unless the '?' limit failed the send, or a '?' stands in
                // its first eight bytes.
                goodChecksum = !FSendingCommandFailed && !received.left(8).contains(static_cast<char>(kQuestion));
            } else if (received.size() >= ExpectedReturnSize) {
                auto traceTest = [&](bool passed, int offset) {
                    if (!tracing) return;
                    QString data, mine, theirs;
                    DataXORCheck(COMInput, data, mine, theirs);
                    trace += passed ? "  The input com stream passed the XOR checksum with"
                                    : "  The input com stream failed the XOR checksum with";
                    trace += QString(" a offset of %1.  \n").arg(offset);
                    trace += "  DataStringChecked=" + data + "\n";
                    trace += "  DataStringChecksum=" + theirs + "\n";
                    trace += "  CalculatedCheckSum=" + mine + "\n";
                };
                goodChecksum = false;
                // A packet relay returns a first-generation reply with the star that follows it; a
                // second-generation logger sends none.
                int trailingStars = FWaitForTrailingStar ? 1 : 0;
                if (FUsePackets)
                    trailingStars = FGeneration == 2 ? 0 : FGeneration == 1 ? 1 : received.size() > ExpectedReturnSize;
                const int chosen = AcceptedReplyOffset(received, ExpectedReturnSize, trailingStars);
                // Each offset is traced, but only the one AcceptedReplyOffset chose is accepted. A
                // window that passes parity elsewhere is reported and rejected, and the loop stops
                // at the chosen offset.
                for (int offset = 0; offset <= kOffsetSearchLimit && !goodChecksum; ++offset) {
                    if (received.size() - offset < ExpectedReturnSize) {
                        QString left;
                        for (int o = offset; o <= kOffsetSearchLimit; ++o) left += QString::number(o) + " ";
                        trace += QString("The Follwing offsets were not checked because there ") +
                                 "was not enough data:" + left.trimmed() + "\n";
                        break;
                    }
                    COMInput = received.mid(offset, ExpectedReturnSize);
                    ExtraBytesStream = received.mid(offset + ExpectedReturnSize);
                    const bool parity = DataXORCheck(COMInput);
                    traceTest(parity, offset);
                    goodChecksum = offset == chosen;
                    if (parity && !goodChecksum) trace += "  The bytes around this offset show it is not the reply.\n";
                }
                if (!goodChecksum) {
                    // With no accepted offset, the caller sees the reply as if it began at offset
                    // 0.
                    COMInput = received.left(ExpectedReturnSize);
                    ExtraBytesStream = received.mid(ExpectedReturnSize);
                }
            }
            if (!goodChecksum) ++FXORFailures;
        }
        // On success the bytes after the reply are appended, so COMInput can be longer than
        // ExpectedReturnSize. GetKanoDateTime searches those extra bytes.
        if (goodChecksum) COMInput.append(ExtraBytesStream);
        if (tracing) Log(TDiagMemo::DataLog, "<" + HexSpaced(COMInput));
    } while (FXORFailures <= FMaxXORRetries && FTimeOuts <= maxCommunicationTimeOuts && !goodChecksum);

    if (!goodChecksum) anyFailure = true;
    int32_t result;
    // Parity failure is checked first. Its COMInput is the raw buffer's first size + 1 bytes,
    // whatever offset was tried last.
    if (FXORFailures > FMaxXORRetries) {
        COMInput = FDataStream.left(ExpectedReturnSize + 1);
        ErrorString += messageString + "\n" + "Talk Result=crXORFailed" + "\n";
        trace += "Talk Result=crXORFailed\n";
        result = crXORFailed;
    } else if (FTimeOuts > maxCommunicationTimeOuts) {
        ErrorString += messageString + "\n" + "Talk Result=crGlobalTimeOut" + "\n";
        trace += "Talk Result=crGlobalTimeout\n";
        result = crTimedOut;
    } else {
        trace += "Talk Result=crOK\n";
        result = crOK;
    }
    return finish(result);
}

// ---------------------------------------------------------------------------------------------------------
// Raw exchange

int32_t TLoggerHWInterface::RawTalk(const QByteArray& COMOutput, QByteArray& COMInput, int TimeOutInms,
                                    int ExpectedReturnSize) {
    // Turns off star waits, trailing stars, '?' checks and leading-star accounting.
    // COMPortTriggerAvail then ends the wait on byte count alone, with no parity check and no
    // retries. The flags are restored on every exit.
    const bool savedStarToSend = FWaitForStarToSend;
    const bool savedTrailing = FWaitForTrailingStar;
    const bool savedQuestion = FCheckForQuestionMark;
    const bool savedLeading = FAccountForLeadingStars;
    FWaitForStarToSend = false;
    FWaitForTrailingStar = false;
    FCheckForQuestionMark = false;
    FAccountForLeadingStars = false;
    auto restore = [&] {
        FWaitForStarToSend = savedStarToSend;
        FWaitForTrailingStar = savedTrailing;
        FCheckForQuestionMark = savedQuestion;
        FAccountForLeadingStars = savedLeading;
        // A zero expected size makes bytes arriving after the exchange be dropped.
        FDataReturnSize = 0;
    };
    try {
        if (!COMPort) throw std::runtime_error("No port is connected to the logger link.");
        SaveAndClearDataStream();
        COMPort->FlushInput();
        FDataToSendSize = 0;
        FDataReturnSize = ExpectedReturnSize;
        FSendingCommandFailed = false;
        FWaitingToSendData = false;
        COMPort->SetRts(true);
        FDataReturned = false;
        COMPort->Write(COMOutput);
        FBytesSent.fetch_add(static_cast<quint64>(COMOutput.size()), std::memory_order_relaxed);
        if (FLogDiagnostics) Log(TDiagMemo::DeviceLog, ">" + HexSpaced(COMOutput));
        const WaitEnd end = WaitForReply(TimeOutInms);
        int32_t result;
        if (end == WaitEnd::Cancelled) {
            result = crCancelled;
        } else {
            // A time-out still returns whatever bytes arrived.
            COMInput = FDataStream;
            if (FLogDiagnostics) Log(TDiagMemo::DeviceLog, "<" + HexSpaced(COMInput));
            result = end == WaitEnd::TimedOut ? crTimedOut : crOK;
        }
        restore();
        return result;
    } catch (const std::exception& e) {
        restore();
        LogException(QString::fromLocal8Bit(e.what()));
        return crUnknown;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Packets

double TLoggerHWInterface::NowSeconds() {
    // Seconds on the steady clock. Only differences between two readings are used.
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

double TLoggerHWInterface::AveragePacketLatency() const {
    double sum = 0;
    int n = 0;
    for (double v : FLastPacketLatencies)
        if (v > 0) {
            sum += v;
            ++n;
        }
    // The mean of the positive samples, or DefaultPacketLatency when none is recorded yet.
    return n > 0 ? sum / n : DefaultPacketLatency;
}

double TLoggerHWInterface::MaxPacketLatencyDeviation() const {
    double lo = 0, hi = 0;
    bool any = false;
    for (double v : FLastPacketLatencies) {
        if (v <= 0) continue;
        if (!any) {
            lo = hi = v;
            any = true;
        } else {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    }
    // The spread between the largest and smallest positive sample; 0 when there are none.
    return any ? hi - lo : 0.0;
}

void TLoggerHWInterface::ClearPacketData() {
    FLastPacketLatencies.fill(-1.0);
    FPacketIDStartTimes.fill(-1.0);
}

int TLoggerHWInterface::PacketReplyTimeOutMs() const {
    const int adaptive = static_cast<int>(std::nearbyint(AveragePacketLatency() * 1000)) +
                         static_cast<int>(std::nearbyint(MaxPacketLatencyDeviation() * 1000));
    // For example, a 0.4 s average with a 0.1 s spread gives 500 ms, raised to
    // kPacketTimeOutFloorMs if that is higher.
    return std::max(kPacketTimeOutFloorMs, adaptive);
}

void TLoggerHWInterface::PacketLogLine(int firstId, int id, int ms, bool request, const QByteArray& bytes) {
    if (!FLogDiagnostics) return;
    FDiagnostics.Add(TDiagMemo::PacketLog,
                     QString("%1 %2 %3").arg(firstId, 3).arg(id, 3).arg(QString::number(ms) + "ms", 8) +
                         (request ? " >" : " <") + HexSpaced(bytes));
}

// Makes up to FMaxXORRetries attempts, each with a new packet ID. A reply is taken when RawTalk
// succeeds, the returned ID is one sent during this call, and the CRC holds. An unknown generation
// returns crBadLoggerGeneration. A retry count of 0 returns crUnknown without sending anything.
int32_t TLoggerHWInterface::TalkWithPackets(const QByteArray& COMOutput, QByteArray& COMInput, int ExpectedReturnSize,
                                            QString& DiagnosticsString, QString& ErrorString,
                                            bool /*CheckForQuestionMarkError*/, bool /*AccountForLeadingStarsInData*/) {
    int32_t result = crUnknown;
    int overhead;
    if (FGeneration == 1)
        overhead = 18;
    else if (FGeneration == 2)
        overhead = 17;
    else
        return crBadLoggerGeneration;
    // Only the request's size field is one byte; the reply packet is as long as it is. A wait wrapped to one
    // byte stops short of a longer reply, and at exactly 256 bytes it would wait for nothing and drop it all.
    const int returnPacketSize = ExpectedReturnSize + overhead;

    // The IDs of this call must stay within 0-254 without wrapping, or the ID range test below
    // would fail. With 2 retries, an ID above 252 restarts the run at 0.
    if (FPacketID > 254 - FMaxXORRetries) FPacketID = -1;
    const int firstPacketId = FPacketID + 1;

    for (int attempt = 0; attempt < FMaxXORRetries; ++attempt) {
        FPacketID = (FPacketID + 1) & 0xFF;
        QByteArray packet = COMOutput;
        MakePacket(FPacketID, static_cast<uint8_t>(ExpectedReturnSize & 0xFF), CurrentBaud(), packet);
        FPacketIDStartTimes[FPacketID] = NowSeconds();
        const int timeOut = PacketReplyTimeOutMs();
        PacketLogLine(firstPacketId, FPacketID, timeOut, true, packet);

        QByteArray reply;
        const int32_t com = RawTalk(packet, reply, timeOut, returnPacketSize);
        if (com == crCancelled) return crCancelled;

        int returnedId = -1;
        if (!reply.isEmpty()) {
            returnedId = GetPacketID(reply);
            // A reply with ID 0, or with no start time recorded for its ID, adds no latency
            // sample.
            if (returnedId > 0 && FPacketIDStartTimes[returnedId] > 0) {
                const double roundTrip = NowSeconds() - FPacketIDStartTimes[returnedId];
                // The sample index cycles 1 to 10, so slots 0-9 are overwritten in turn. For
                // example, index 10 wraps to 1, which writes slot 0.
                FCurrentLatencySample = FCurrentLatencySample % 10 + 1;
                FLastPacketLatencies[FCurrentLatencySample - 1] = roundTrip;
                // Exchanges with a time-out of exactly 30000 ms are not charted.
                if (timeOut != 30000) {
                    Chart(kSeriesPacketTimeOut, timeOut);
                    Chart(kSeriesPacketRoundTrip, roundTrip * 1000);
                }
                PacketLogLine(firstPacketId, returnedId, static_cast<int>(std::lround(roundTrip * 1000)), false, reply);
            } else {
                PacketLogLine(firstPacketId, returnedId, 0, false, reply);
            }
        }

        const QString details = QString(
                                    "      AttemptCount=%1\n      ComResult=%2\n      DataPacketOut=%3\n"
                                    "      DataPacketIn=%4\n")
                                    .arg(attempt)
                                    .arg(com)
                                    .arg(HexPlain(packet), HexPlain(reply));
        // A late reply to an earlier attempt of the same call is accepted, since any ID from
        // firstPacketId up to this attempt counts.
        if (com == crOK && returnedId >= firstPacketId && returnedId <= firstPacketId + attempt &&
            CRCChecksumIsOKHollindePacket(reply)) {
            ExtractPacketData(reply, COMInput);
            DiagnosticsString +=
                "    Packet recieved OK\n" + details +
                QString("      PacketID=%1\n      ReturnedPacketID=%2\n").arg(FPacketID).arg(returnedId);
            return crOK;
        }
        const QString failure =
            "    Error with Packet\n" + details +
            QString("      FirstPacketID=%1\n      ReturnedPacketID=%2\n").arg(firstPacketId).arg(returnedId);
        DiagnosticsString += failure;
        ErrorString += failure;
    }
    // When every attempt fails, the result is still crUnknown.
    return result;
}

}  // namespace tarvik::link
