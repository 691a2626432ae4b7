#pragma once
// A pseudo-terminal whose slave end is the logger's serial port for clients. The simulator keeps the
// slave open itself, so the master never sees a hang-up while clients come and go.

#include "HostTransport.h"

#include <QSocketNotifier>

#include <memory>

namespace tarvik::sim {

class PtyTransport : public HostTransport {
    Q_OBJECT
public:
    explicit PtyTransport(QObject* parent = nullptr);
    ~PtyTransport() override;

    bool start(QString& error) override;
    QString announcement() const override { return QStringLiteral("PTY ") + slavePath_; }
    bool listening() const override;
    QString slavePath() const { return slavePath_; }

public slots:
    void send(const QByteArray& bytes) override;

private:
    void onReadable();
    void onWritable();
    void writePending();

    int master_ = -1;
    int slave_ = -1;
    QString slavePath_;
    QByteArray pendingOut_;
    std::unique_ptr<QSocketNotifier> readNotifier_;
    std::unique_ptr<QSocketNotifier> writeNotifier_;
};

}  // namespace tarvik::sim
