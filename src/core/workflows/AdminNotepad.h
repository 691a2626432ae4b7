#pragma once
// The admin notepad of a second-generation logger: a free text kept from the bottom of its 64 KB and a log
// kept from the top. Reading, writing and clearing as the admin notepad page does them; the front end
// connects before and disconnects after.

#include "workflows/WorkflowContext.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace tarvik::workflows {

constexpr int kDefaultAdminNotepadBlockSize = 16;

extern const char* const kAdminNotepadWriteQuestion;
extern const char* const kAdminNotepadClearQuestion;

// The lines as stored: each followed by one line feed.
QByteArray JoinAdminNotepadLines(const QStringList& lines);
// The refusal of a text and log that together reach 65536 bytes; empty when they fit.
QString AdminNotepadSizeError(qsizetype textBytes, qsizetype logBytes);

// The text (band 0..50) and then the log (50..100), each after a header read that proves the logger answers.
bool ReadAdminNotepadFromLogger(TWorkflowContext& ctx, int readBlockSize, QByteArray& text, QByteArray& log);
// Asks first when `Warn`; refuses what does not fit; clears, then writes the text and the log, not cancellable.
bool WriteAdminNotepadToLogger(TWorkflowContext& ctx, int writeBlockSize, const QStringList& textLines,
                               const QStringList& logLines, bool Warn);
// Asks first when `Warn`; erases the admin notepad area.
bool ClearAdminNotepadInLogger(TWorkflowContext& ctx, bool Warn);

}  // namespace tarvik::workflows
