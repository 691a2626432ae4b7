#pragma once
// Time as the simulated logger sees it: a monotonic clock for protocol time-outs and pacing, and the
// computer's local wall time from which a logger clock starts.

#include <QDateTime>
#include <QElapsedTimer>

#include <cstdint>

namespace tarvik::sim {

class SimClock {
public:
    SimClock();
    virtual ~SimClock() = default;
    // Milliseconds and nanoseconds since the clock was made; never goes back.
    virtual int64_t monotonicMs() const;
    virtual int64_t monotonicNs() const;
    // The computer's local date and time, as a logger set "to the computer" would show it.
    virtual QDateTime localNow() const;

private:
    QElapsedTimer elapsed_;
};

}  // namespace tarvik::sim
