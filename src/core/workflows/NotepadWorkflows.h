#pragma once
// The notepad page's logger operations: free text into notepad 0, and the current sensor format stored in,
// or erased from, the logger's notepads (one notepad for the first generation, three for the second).

#include "workflows/WorkflowContext.h"

#include "link/LoggerHWInterface.h"

#include <QStringList>

namespace tarvik::workflows {

// 16 lines of 32 characters: each line (a missing one empty) padded with blanks to at least 32 characters,
// joined and cut to 512 bytes; a longer line pushes the following ones along.
link::TLoggerNotepad NotepadFromText(const QStringList& lines);

// Writes the text to notepad 0 and copies it into the processor's flash; `Warn` asks first.
bool WriteNotepadToLogger(TWorkflowContext& ctx, int StartPosition, int StopPosition, bool Warn,
                          const QStringList& lines);
// Writes the current sensor format into the logger's notepads; `WarnAboutRestart` asks first.
bool WriteSensorsToNotepad(TWorkflowContext& ctx, int StartPosition, int StopPosition, bool WarnAboutRestart);
// Erases the sensor format from the logger's notepads; `WarnAboutRestart` asks first.
bool ClearSensorsInNotepad(TWorkflowContext& ctx, int StartPosition, int StopPosition, bool WarnAboutRestart);

} // namespace tarvik::workflows
