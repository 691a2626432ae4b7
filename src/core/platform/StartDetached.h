#pragma once
// Starts a program that runs on by itself (the scanner's scripts): the caller never waits for it.

#include <QString>
#include <QStringList>

namespace tarvik::platform {

// Starts `program` with `arguments` (never through a shell) in a session of its own, and returns at once.
// The child is spawned without copying this process's memory map, which for a program holding many lines
// and their readings is far cheaper than a fork, and it is reaped when it ends so it never lingers.
// False, with the reason in `error`, when it could not be started.
bool StartDetached(const QString& program, const QStringList& arguments, QString* error = nullptr);

}  // namespace tarvik::platform
