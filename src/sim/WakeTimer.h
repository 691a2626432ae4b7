#pragma once
// A single-shot timer with microsecond precision for line pacing (QTimer counts whole milliseconds,
// which is a tenth of a header's line time at 115200 baud). Built on a timerfd watched by the event loop.

#include <QObject>
#include <QSocketNotifier>

#include <cstdint>
#include <memory>

namespace tarvik::sim {

class WakeTimer : public QObject {
    Q_OBJECT
public:
    explicit WakeTimer(QObject* parent = nullptr);
    ~WakeTimer() override;

    // Fires once after `ns` nanoseconds (at once for 0 or less); replaces any earlier start.
    void startNs(int64_t ns);
    void stop();

signals:
    void timeout();

private:
    void onActivated();

    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tarvik::sim
