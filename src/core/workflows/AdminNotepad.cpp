/*
 * Reads, writes and clears a logger's admin notepad through ctx.Link, with each transfer wrapped
 * in ReadWithRetry and reported through ctx.Progress on a 0..100 band. A read is two ReadPart
 * calls, the text in 0..50 and the log in 50..100, and each is preceded by a header read. A write
 * first joins the lines and checks that text plus log stay under 65536 bytes. It then clears the
 * area and writes the text and the log in that order, with cancelling turned off by NotCancellable
 * for the whole sequence. The read and write entry points set the link's block size before any
 * transfer.
 */
#include "workflows/AdminNotepad.h"

#include "workflows/ReadWithRetry.h"

#include "link/LoggerHeader.h"

namespace tarvik::workflows {

using namespace tarvik::link;
using reporting::TMessageKind;

// Shown only when Warn is set. Answering no makes the write return false before anything is sent
// or noted.
const char* const kAdminNotepadWriteQuestion =
    "This operation will overwrite the contents of your datalogger's notepad.  If you have stored your sensor "
    "configuration  in your data logger this action will delete it. Are you sure you wish to proceed?";
// Same as the write question but for ClearAdminNotepadInLogger. Declining returns false with the
// logger untouched.
const char* const kAdminNotepadClearQuestion =
    "This operation will clear the contents of your datalogger's notepad.  If you have stored your sensor "
    "configuration  in your data logger this action will delete it. Are you sure you wish to proceed?";

namespace {

// Capacity of the notepad area. AdminNotepadSizeError refuses any sum at or above it, so 65535 is
// the largest text plus log that is accepted.
constexpr qsizetype kAdminNotepadBytes = 65536;

// Scope guard. Cancellation is turned off on construction and set back to cancellable on
// destruction, so every return from the write chain, failed steps included, re-enables it.
class NotCancellable {
public:
    explicit NotCancellable(TLoggerHWInterface& link) : link_(link) { link_.SetCommunicationCanBeCancelled(false); }
    ~NotCancellable() { link_.SetCommunicationCanBeCancelled(true); }

private:
    TLoggerHWInterface& link_;
};

// One of the two reads: the header in the first sixth of the band, then the area itself.
bool ReadPart(TWorkflowContext& ctx, int Start, int Stop, bool log, QByteArray& data) {
    // Integer division splits the band. For example, with 50..100 the sixth is 50 + 50/6 = 58, so
    // the header uses 50..58 and the area uses 58..100.
    const int sixth = Start + (Stop - Start) / 6;
    ctx.Progress("Reading admin notepad", Start, sixth);
    TLoggerHeader header{};
    // A header that cannot be read ends the part before the area is touched, so `data` keeps what
    // it held before.
    if (ReadWithRetry(ctx, "The data logger notepad could not be loaded.",
                      [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    ctx.Progress("Reading admin notepad", sixth, Stop);
    const int32_t r = ReadWithRetry(ctx, "There was an error trying to read the data loggers notepad.", [&] {
        // Cleared inside the lambda so that each retry starts from an empty buffer.
        data.clear();
        // `log` selects the log area instead of the text area. The caller passes false for the
        // text and true for the log.
        return log ? ctx.Link.ReadAdminNotepadLog(data) : ctx.Link.ReadAdminNotepad(data);
    });
    return r == crOK;
}

}  // namespace

QByteArray JoinAdminNotepadLines(const QStringList& lines) {
    QByteArray joined;
    // Every line gets a trailing line feed, and those bytes count toward the size limit. For
    // example, {"a","bc"} becomes "a\nbc\n", which is 5 bytes. An empty list gives an empty array.
    for (const QString& line : lines) joined.append(line.toLatin1()).append('\n');
    return joined;
}

QString AdminNotepadSizeError(qsizetype textBytes, qsizetype logBytes) {
    // Sizes are of the joined bytes. For example, 40000 + 25536 = 65536 is refused, while 40000 +
    // 25535 passes with an empty string.
    const qsizetype total = textBytes + logBytes;
    if (total < kAdminNotepadBytes) return {};
    return QString("The admin notepad can only hold 65535 bytes of data.  Please reduce the size and try again.  "
                   "The Notepad and log are %1 bytes.  There is %2 bytes in the admin notepad and %3 bytes in "
                   "the admin notepad log.")
        .arg(total)
        .arg(textBytes)
        .arg(logBytes);
}

bool ReadAdminNotepadFromLogger(TWorkflowContext& ctx, int readBlockSize, QByteArray& text, QByteArray& log) {
    // Set before any transfer so that both ReadPart calls use the caller's block size.
    ctx.Link.SetAdminNotepadReadBlockSize(readBlockSize);
    // The progress object may be absent; the description is then skipped.
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Reading notepad");
    // Both outputs are emptied up front. If the text read fails, the log stays empty instead of
    // keeping old contents.
    text.clear();
    log.clear();
    // `&&` short-circuits, so the log is not read when the text part fails. `text` may still hold
    // bytes when false is returned.
    return ReadPart(ctx, 0, 50, false, text) && ReadPart(ctx, 50, 100, true, log);
}

bool WriteAdminNotepadToLogger(TWorkflowContext& ctx, int writeBlockSize, const QStringList& textLines,
                               const QStringList& logLines, bool Warn) {
    // Declined: nothing failed, nothing is noted.
    if (Warn && !ctx.Operator.AskYesNo(TMessageKind::Confirmation, kAdminNotepadWriteQuestion)) return false;
    // Set before the size check. A refused write still leaves this block size on the link.
    ctx.Link.SetAdminNotepadWriteBlockSize(writeBlockSize);
    const QByteArray text = JoinAdminNotepadLines(textLines);
    const QByteArray log = JoinAdminNotepadLines(logLines);
    // The check comes after the confirmation but before any transfer, so a refused write never
    // clears the logger.
    if (const QString tooBig = AdminNotepadSizeError(text.size(), log.size()); !tooBig.isEmpty()) {
        ctx.NoteFailure(tooBig, crOK);
        ctx.Reporter.DisplayError(tooBig);
        return false;
    }
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Writing admin notepad");
    // One progress band covers all three transfers; there is no per-step split as in reading.
    ctx.Progress("Writing admin notepad", 0, 100);
    // The guard lives until the return expression finishes, so clear, text and log all run without
    // cancellation.
    NotCancellable hold(ctx.Link);
    // Order is clear, then text, then log, and a failing step stops the chain. For example, a
    // failed text write leaves the notepad cleared and the log unwritten.
    return ReadWithRetry(ctx, "There was an error trying to clear the admin notepad.",
                         [&] { return ctx.Link.ClearAdminNotepad(); }) == crOK &&
           ReadWithRetry(ctx, "There was an error trying to write the admin notepad.",
                         [&] { return ctx.Link.WriteAdminNotepad(text); }) == crOK &&
           ReadWithRetry(ctx, "There was an error trying to write the admin notepad log.",
                         [&] { return ctx.Link.WriteAdminNotepadLog(log); }) == crOK;
}

bool ClearAdminNotepadInLogger(TWorkflowContext& ctx, bool Warn) {
    if (Warn && !ctx.Operator.AskYesNo(TMessageKind::Confirmation, kAdminNotepadClearQuestion)) return false;
    if (auto* p = ctx.Link.CommunicationProgress()) p->SetActionDescription("Writing admin notepad");
    ctx.Progress("Writing admin notepad", 0, 100);
    // Only the clear is sent. No block size is set here, and cancelling is not switched off as it
    // is in the write.
    return ReadWithRetry(ctx, "There was an error trying to clear the admin notepad.",
                         [&] { return ctx.Link.ClearAdminNotepad(); }) == crOK;
}

}  // namespace tarvik::workflows
