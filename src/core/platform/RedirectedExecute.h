#pragma once
// Runs an external program with its standard streams redirected (the firmware programming tool).

#include <QString>
#include <QStringList>

namespace tarvik::platform {

// Starts `Program` with `Arguments` (never through a shell), writes `Input` to its standard input (none
// when empty: the child then reads end-of-file), collects everything it writes to standard output and
// standard error while it runs, and waits at most `Wait` ms. True when the child started and ended in time.
// A child that runs too long is killed; what it printed before is still returned. A child that cannot be
// started leaves Output and Error unchanged. Text crosses the pipes as Latin-1.
bool RedirectedExecute(const QString& Program, const QStringList& Arguments, QString& Output, QString& Error,
                       int Wait, const QString& Input = {});

}  // namespace tarvik::platform
