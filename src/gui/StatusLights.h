#pragma once
// The send and receive lights of the status bar (`SLController`). The link counts the bytes its port moves
// with a relaxed atomic increment; the lights look at those counts a few times a second on the window's
// thread, so traffic never waits for the window and the window is never flooded with one signal per byte.
// A light is on while bytes moved since the previous look.

#include <QWidget>

#include <functional>
#include <utility>

class QLabel;
class QTimer;

namespace tarvik::gui {

class TSLController final : public QWidget {
    Q_OBJECT
public:
    // Bytes sent and received so far (any thread may update them; read here only).
    using Counts = std::function<std::pair<quint64, quint64>()>;
    static constexpr int PollMs = 120;

    explicit TSLController(Counts counts, QWidget* parent = nullptr);

    // Monitoring off: both lights dark and the counts not looked at.
    void SetMonitoring(bool on);
    bool Monitoring() const { return monitoring_; }
    bool SendLit() const { return sendLit_; }
    bool ReceiveLit() const { return receiveLit_; }
    QLabel* SendLight() const { return send_; }
    QLabel* ReceiveLight() const { return receive_; }

    // One look at the counts (the timer calls it).
    void Poll();

private:
    void Show(QLabel* light, bool lit, const char* colour);

    Counts counts_;
    QTimer* timer_ = nullptr;
    QLabel* send_ = nullptr;
    QLabel* receive_ = nullptr;
    bool monitoring_ = false;
    bool sendLit_ = false, receiveLit_ = false;
    quint64 lastSent_ = 0, lastReceived_ = 0;
};

} // namespace tarvik::gui
