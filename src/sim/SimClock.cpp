/*
 * Monotonic time comes from a QElapsedTimer started at construction, and wall time from Qt's
 * current local time.
 */
#include "SimClock.h"

namespace tarvik::sim {

SimClock::SimClock() { elapsed_.start(); }

int64_t SimClock::monotonicMs() const { return elapsed_.elapsed(); }

int64_t SimClock::monotonicNs() const { return elapsed_.nsecsElapsed(); }

QDateTime SimClock::localNow() const { return QDateTime::currentDateTime(); }

}  // namespace tarvik::sim
