/*
 * Gives a one-shot timer with nanosecond resolution on a Linux timerfd that the Qt event loop
 * watches. startNs arms it relative to now, and stop disarms it. When the descriptor becomes
 * readable, onActivated drains it and emits timeout.
 */
#include "WakeTimer.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <stdexcept>

namespace tarvik::sim {

WakeTimer::WakeTimer(QObject* parent) : QObject(parent) {
    fd_ = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd_ < 0)
        throw std::runtime_error("cannot create a timer");
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &WakeTimer::onActivated);
}

WakeTimer::~WakeTimer() {
    notifier_.reset();
    ::close(fd_);
}

void WakeTimer::startNs(int64_t ns) {
    if (ns < 1)
        ns = 1; // zero would disarm the timer
    itimerspec due{};
    // e.g. 1,500,000,000 ns becomes 1 s and 500,000,000 ns; the interval stays zero, so the timer
    // fires once.
    due.it_value.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    due.it_value.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    ::timerfd_settime(fd_, 0, &due, nullptr);
}

void WakeTimer::stop() {
    const itimerspec disarmed{};
    ::timerfd_settime(fd_, 0, &disarmed, nullptr);
}

void WakeTimer::onActivated() {
    uint64_t expirations = 0;
    // Reading clears the pending count so the notifier stops firing; a failed or short read emits
    // nothing.
    if (::read(fd_, &expirations, sizeof expirations) != static_cast<ssize_t>(sizeof expirations))
        return;
    emit timeout();
}

} // namespace tarvik::sim
