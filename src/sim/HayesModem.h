#pragma once
// A Hayes modem in front of the simulated logger: AT commands in command mode, "ATDT" connects the
// call ("CONNECT 9600") and the logger's stream flows until the "+++" escape, after which "ATH" hangs up.

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace tarvik::sim {

class HayesModem : public QObject {
    Q_OBJECT
public:
    // Silence the escape needs before and after the three '+'.
    static constexpr int kGuardMs = 50;

    explicit HayesModem(QObject* parent = nullptr);

    bool connected() const { return connected_; }

public slots:
    void fromHost(const QByteArray& bytes);
    void fromLogger(const QByteArray& bytes);

signals:
    void toHost(const QByteArray& bytes);
    void toLogger(const QByteArray& bytes);

private:
    void command(const QByteArray& line);
    void result(const char* text);
    void escapeGuardPassed();

    bool connected_ = false;  // a call is up
    bool online_ = false;     // data flows between host and logger (false after an escape during a call)
    bool echo_ = false;
    QByteArray line_;
    QByteArray plus_;  // '+' bytes of a possible escape, held back until the guard time tells
    QElapsedTimer sinceHost_;
    QTimer escapeTimer_;
};

} // namespace tarvik::sim
