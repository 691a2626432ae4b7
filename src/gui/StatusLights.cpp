/*
 * Drives two 12-pixel lights from a polled pair of byte counters. A timer calls Poll every PollMs,
 * and Poll lights a light when its counter changed since the last look and darkens it when it did
 * not. SetMonitoring starts or stops that timer and resets both lights. Show restyles a label only
 * through its stylesheet and sets a "lit" property.
 */
#include "StatusLights.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>

#include <tuple>

namespace tarvik::gui {

namespace {

QLabel* MakeLight(const QString& name, const QString& caption, const QString& tip) {
    auto* light = new QLabel;
    light->setObjectName(name);
    light->setFixedSize(12, 12);
    light->setAccessibleName(caption);
    light->setToolTip(tip);
    return light;
}

} // namespace

TSLController::TSLController(Counts counts, QWidget* parent) : QWidget(parent), counts_(std::move(counts)) {
    setObjectName("SLController");
    send_ = MakeLight("SendLight", tr("Send"), tr("Lit while bytes go out to the logger"));
    receive_ = MakeLight("ReceiveLight", tr("Receive"), tr("Lit while bytes come in from the logger"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 6, 0);
    layout->setSpacing(4);
    auto* tx = new QLabel(tr("TX"));
    auto* rx = new QLabel(tr("RX"));
    tx->setBuddy(send_);
    rx->setBuddy(receive_);
    layout->addWidget(tx);
    layout->addWidget(send_);
    layout->addSpacing(4);
    layout->addWidget(rx);
    layout->addWidget(receive_);
    timer_ = new QTimer(this);
    timer_->setInterval(PollMs);
    connect(timer_, &QTimer::timeout, this, &TSLController::Poll);
    SetMonitoring(false);
}

void TSLController::SetMonitoring(bool on) {
    monitoring_ = on;
    if (on) {
        // Traffic from before the lights were switched on is not news.
        if (counts_)
            std::tie(lastSent_, lastReceived_) = counts_();
        timer_->start();
    } else {
        timer_->stop();
    }
    // Both flags are cleared before Show, so the next Poll compares against dark lights. Show
    // reads monitoring_, set above, to choose the off fill.
    sendLit_ = receiveLit_ = false;
    Show(send_, false, nullptr);
    Show(receive_, false, nullptr);
}

void TSLController::Poll() {
    if (!monitoring_ || !counts_)
        return;
    const auto [sent, received] = counts_();
    // Example: counts (100, 40) after (100, 37) light receive only. The next poll with the same
    // counts darkens it again.
    const bool sendLit = sent != lastSent_, receiveLit = received != lastReceived_;
    lastSent_ = sent;
    lastReceived_ = received;
    // Show runs only on a change, so a steady state rewrites no stylesheet on each 120 ms tick.
    if (sendLit != sendLit_)
        Show(send_, sendLit, "#2e9d4a");
    if (receiveLit != receiveLit_)
        Show(receive_, receiveLit, "#d9a400");
    sendLit_ = sendLit;
    receiveLit_ = receiveLit;
}

void TSLController::Show(QLabel* light, bool lit, const char* colour) {
    // Dark but visible on both palettes while off; greyed out altogether while not monitoring.
    const QString fill = lit           ? QString::fromLatin1(colour)
                         : monitoring_ ? QStringLiteral("#3a4a3e")
                                       : QStringLiteral("transparent");
    light->setStyleSheet("QLabel { border: 1px solid palette(mid); border-radius: 6px; background: " + fill +
                         "; }");
    // The property exposes the state on the widget itself, apart from its colour.
    light->setProperty("lit", lit);
}

} // namespace tarvik::gui
