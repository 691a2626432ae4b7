#pragma once
// The serial line between a host and a simulated logger: line-speed pacing in both directions, a delay
// before every reply, seeded faults, silence, and the periodic ready '*' of an idle first-generation
// logger. Transports feed it the host's bytes and forward what it emits.

#include "FaultInjector.h"
#include "SimClock.h"
#include "SimLogger.h"
#include "WakeTimer.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

namespace tarvik::sim {

struct LineOptions {
    FaultOptions faults;
    bool silent = false;            // the logger never answers (and hears nothing)
    int silentAfterMemoryReads = 0; // > 0: commands after that many memory reads are lost...
    int silentAfterUpdates = 0;     // > 0: likewise after that many readings updates (a live view)
    int silentCommands = 0;         // ...this many of them (0: every one from then on)
    int delayMs = 0;                // before every reply
    int baud = 0;                   // 0 = no pacing
    int readyStarIntervalMs = 0;    // 0 = no ready '*'
};

class SimLine : public QObject {
    Q_OBJECT
public:
    SimLine(SimLogger& logger, const SimClock& clock, const LineOptions& options, uint64_t seed,
            QObject* parent = nullptr);

    // Whether anyone would hear a ready '*' now (a pty with unread output has no reader).
    void setListenerProbe(std::function<bool()> probe) { listenerProbe_ = std::move(probe); }

    // Nanoseconds one byte of 11 bits occupies on the line; 0 without pacing.
    int64_t byteTimeNs() const { return byteNs_; }

public slots:
    void fromHost(const QByteArray& bytes);

signals:
    void toHost(const QByteArray& bytes);
    void replyShaped(const QByteArray& reply, const QByteArray& wire);

private:
    struct Chunk {
        QByteArray bytes;
        int64_t dueNs; // when its first byte has fully arrived
    };
    void onReply(const QByteArray& reply);
    void queueOut(const QByteArray& wire, int64_t earliestNs);
    void pump();
    void schedule();
    void readyTick();

    SimLogger& logger_;
    const SimClock& clock_;
    LineOptions options_;
    FaultInjector faults_;
    static constexpr uint8_t kReadMemoryCommand = 0xC4;
    static constexpr uint8_t kUpdateReadingsCommand = 0xCD;
    int memoryReads_ = 0;
    int updates_ = 0;
    int commandsLost_ = 0;
    std::function<bool()> listenerProbe_;
    int64_t byteNs_ = 0;
    std::deque<Chunk> outbound_;
    int64_t inFreeNs_ = 0;
    int64_t outFreeNs_ = 0;
    int64_t lastTrafficMs_ = 0;
    WakeTimer pumpTimer_;
    QTimer readyTimer_;
};

} // namespace tarvik::sim
