/*
 * Carries out the notepad page's writes to the logger. Free text goes into one notepad and is
 * copied to the processor's flash. The sensor format is encoded and written either into a single
 * notepad, when the header decodes as Kano, or into notepads 1..3, which are then copied to flash
 * and their sensors read back. Each operation asks the operator first when told to, reads the
 * configuration header to choose the layout, and holds the link non-cancellable while it writes.
 * Link and encoding failures are noted on the context and reported before false is returned; an
 * operator's refusal returns false without a note.
 */
#include "workflows/NotepadWorkflows.h"

#include "workflows/DownloadSite.h"
#include "workflows/ReadWithRetry.h"

#include "link/LoggerHeader.h"

#include <array>

namespace tarvik::workflows {

using namespace tarvik::link;

namespace {

// Shared by every flash copy in this file, so the text write and the three-notepad writes report a
// failed copy with the same words.
const QString kCopyMessage =
    "There was an error trying to copy the data logger notepad to the nonvolatile memory on "
    "the data loggers CPU ";

// An unreadable UTC offset leaves the encoder's notepads blank: writing them would erase the logger's
// sensors.
const QString kUtcMessage =
    "The UTC offset of the sensor format is not readable (it must look like +05:30); the "
    "sensors were not written to the data logger.";

// A write the Cancel button must not interrupt half way.
class NotCancellable {
public:
    // Cancellation is switched off on construction and back on in the destructor, so every way out
    // of the guarded scope turns it on again, including a return after a failed retry.
    explicit NotCancellable(TLoggerHWInterface& link) : link_(link) {
        link_.SetCommunicationCanBeCancelled(false);
    }
    // Sets cancellation to true unconditionally, not back to a setting saved at construction.
    ~NotCancellable() { link_.SetCommunicationCanBeCancelled(true); }

private:
    // Held by reference, so the guard must not outlive the link it was built on.
    TLoggerHWInterface& link_;
};

// True only when the operator accepts; the question is shown with the confirmation kind.
bool Confirm(TWorkflowContext& ctx, const QString& question) {
    return ctx.Operator.AskOkCancel(reporting::TMessageKind::Confirmation, question);
}

// The configuration header, one attempt; false after reporting (a cancel silently).
bool ReadHeader(TWorkflowContext& ctx, TLoggerHeader& header, const QString& message) {
    // A single attempt with no retry, unlike the writes further down.
    const int32_t r = ctx.Link.QKReadLoggerHeader(header);
    if (r == crOK)
        return true;
    // Both branches note the failure, but only a non-cancel failure also shows the communication
    // error to the user.
    if (r != crCancelled) {
        ctx.NoteFailure(message, r);
        ctx.Reporter.DisplayComError(message);
    } else {
        ctx.NoteFailure(message, r);
    }
    return false;
}

// Writes the images into notepads 1..3 of a second-generation logger, copies them to flash and reads the
// sensors back; the bands are fifths of the band.
bool WriteThreeNotepads(TWorkflowContext& ctx, int Start, int Stop, const TLoggerHeader& header,
                        const std::array<TLoggerNotepad, 3>& images, const std::array<QString, 3>& messages) {
    // d is the band's width and fifth(k) moves progress to its k-th fifth. For Start 0 and Stop
    // 100 this gives 0-20, 20-40 and 40-60 for notepads 1..3, 60-80 for the flash copy and 80-100
    // for the read-back. k*d is computed before the division, so with a width not divisible by 5
    // the sub-bands can differ by one.
    const int d = Stop - Start;
    auto fifth = [&](int k) { ctx.Progress(Start + k * d / 5, Start + (k + 1) * d / 5); };
    bool ok = true;
    {
        NotCancellable guard(ctx.Link);
        // The caption is set once here; the fifth() calls that follow pass only the band.
        ctx.Progress("Writing to logger", Start, Start + d / 5);
        // The loop ends at the first notepad that fails, so later notepads are never written after
        // a failure. Notepad numbers start at 1 while the image array starts at 0.
        for (int n = 0; n < 3 && ok; ++n) {
            fifth(n);
            ok = ReadWithRetry(ctx, messages[static_cast<size_t>(n)], [&] {
                     return ctx.Link.WriteNotepad(n + 1, images[static_cast<size_t>(n)]);
                 }) == crOK;
        }
        // The flash copy runs only when all three notepads were written.
        if (ok) {
            fifth(3);
            ok = ReadWithRetry(ctx, kCopyMessage, [&] { return ctx.Link.CopyNotepadToNVFlashOnCPU(); }) ==
                 crOK;
        }
    }
    // The guard's scope has already ended, so the read-back runs with cancellation enabled again.
    if (!ok)
        return false;
    ctx.Progress("Verifying Sesnors", Start + 4 * d / 5, Stop);
    // The read-back result is not checked: once the flash copy succeeded, the write counts as
    // done.
    UpdateSensorsFromLogger(ctx, Start + 4 * d / 5, Stop, header, true);
    return true;
}

} // namespace

// Example: lines {"AB"} give "AB" plus 30 blanks, then 15 lines of 32 blanks, 512 bytes in all.
// Lines past the sixteenth are ignored. Qt's toLatin1 turns characters outside Latin-1 into '?'.
TLoggerNotepad NotepadFromText(const QStringList& lines) {
    QByteArray joined;
    for (int i = 0; i < 16; ++i) {
        QByteArray piece = i < lines.size() ? lines[i].toLatin1() : QByteArray();
        while (piece.size() < 32)
            piece.append(' ');
        joined.append(piece);
    }
    TLoggerNotepad pad{};
    // joined is never shorter than 512 bytes, because each of the 16 pieces is padded to 32.
    // Indexing 0..511 therefore stays in range, and anything past byte 511 is dropped.
    for (int i = 0; i < 512; ++i)
        pad[static_cast<size_t>(i)] = static_cast<uint8_t>(joined[i]);
    return pad;
}

bool WriteNotepadToLogger(TWorkflowContext& ctx, int Start, int Stop, bool Warn, const QStringList& lines) {
    if (Warn &&
        !Confirm(ctx, "This operation will overwrite the contents of your datalogger's notepad.  If you "
                      "have stored your sensor configuration  in your data logger this action will delete "
                      "it. Are you sure you wish to proceed?"))
        return false;
    const TLoggerNotepad pad = NotepadFromText(lines);
    // The guard lives until the function returns, so it covers both the write and the flash copy.
    NotCancellable guard(ctx.Link);
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription("Writing notepad");
    ctx.Progress(Start, Start + Stop / 2);
    // The flash copy is attempted only after the write succeeded.
    if (ReadWithRetry(ctx, "There was an error trying to write the notepad.",
                      [&] { return ctx.Link.WriteNotepad(pad); }) != crOK)
        return false;
    ctx.Progress(Start + Stop / 2, Stop);
    return ReadWithRetry(ctx, kCopyMessage, [&] { return ctx.Link.CopyNotepadToNVFlashOnCPU(); }) == crOK;
}

bool WriteSensorsToNotepad(TWorkflowContext& ctx, int Start, int Stop, bool WarnAboutRestart) {
    if (WarnAboutRestart &&
        !Confirm(ctx, "This operation will overwrite the contents of your datalogger's notepad "
                      "and change its sensor configuration.  Are you sure you wish to proceed?"))
        return false;
    // The header is read first. It chooses between the one-notepad and three-notepad layouts, and
    // on the three-notepad path it is passed on for the sensor read-back.
    TLoggerHeader header{};
    if (!ReadHeader(ctx, header,
                    "There was a communications error trying to obtain current sensor readings from your "
                    "datalogger."))
        return false;
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
    const QString writeMessage =
        "There was an error trying to write the sensors to the data loggers notepad.";
    // A Kano logger takes the whole sensor format in one notepad and gets no flash copy or
    // read-back here.
    if (d.IsKano) {
        TLoggerNotepad pad{};
        // The encoder's result picks the outcome: 4 is reported as the unreadable UTC offset and 2
        // as too many curves. Any other value goes on to the write.
        const int encoded = ctx.SensorFormat.EncodeToNotepad(pad.data());
        if (encoded == 4) {
            ctx.Reporter.DisplayError(kUtcMessage);
            // Noted with crOK because no link call failed; the cause is the format itself.
            ctx.NoteFailure(kUtcMessage, crOK);
            return false;
        }
        if (encoded == 2) {
            ctx.Reporter.DisplayError(
                "The datalogger is only able to hold 8 unique sensor curves and 16 offsets. This "
                "sensor format can not be stored in the data logger.");
            ctx.NoteFailure("The sensor format has more curves than a first-generation notepad holds.", crOK);
            return false;
        }
        NotCancellable guard(ctx.Link);
        ctx.Progress("Writing to logger", Start, Stop);
        return ReadWithRetry(ctx, writeMessage, [&] { return ctx.Link.WriteNotepad(pad); }) == crOK;
    }
    std::array<TLoggerNotepad, 3> images{};
    // Any nonzero result of the three-notepad encoder is reported as the UTC offset. Nothing is
    // written then, so the logger keeps its sensors.
    if (ctx.SensorFormat.EncodeTo3Notepads(images[0].data(), images[1].data(), images[2].data(), nullptr) !=
        0) {
        ctx.Reporter.DisplayError(kUtcMessage);
        ctx.NoteFailure(kUtcMessage, crOK);
        return false;
    }
    // All three notepads share one failure message.
    return WriteThreeNotepads(ctx, Start, Stop, header, images, {writeMessage, writeMessage, writeMessage});
}

bool ClearSensorsInNotepad(TWorkflowContext& ctx, int Start, int Stop, bool WarnAboutRestart) {
    if (WarnAboutRestart &&
        !Confirm(ctx, "This operation will remove the sensor information from your data logger. "
                      "Are you sure you wish to proceed?"))
        return false;
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription("Clearing seonsors");
    TLoggerHeader header{};
    if (!ReadHeader(
            ctx, header,
            "There was a communications error trying to clear current sensor readings from your datalogger."))
        return false;
    // The notepad is filled with blanks (0x20), not zeros, the same padding NotepadFromText uses
    // for empty text.
    TLoggerNotepad blank{};
    blank.fill(0x20);
    // Kano: one blank notepad is written, with no flash copy. Otherwise three blank images go
    // through the same write, copy and read-back path as the sensor format.
    if (QKDecodeLoggerHeader(header).IsKano) {
        NotCancellable guard(ctx.Link);
        ctx.Progress("Writing to logger", Start, Stop);
        return ReadWithRetry(ctx,
                             "There was an error trying to clear the sensors data in the loggers notepad.",
                             [&] { return ctx.Link.WriteNotepad(blank); }) == crOK;
    }
    return WriteThreeNotepads(ctx, Start, Stop, header, {blank, blank, blank},
                              {"There was an error trying to clear the sensors to the data logger.",
                               "There was an error trying to clear the sensors in the data logger.",
                               "There was an error trying to clear the sensors in the data loggers."});
}

} // namespace tarvik::workflows
