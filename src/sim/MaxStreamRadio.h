#pragma once
// A MaxStream radio modem in front of the simulated logger: asleep until woken by its command-mode sequence
// "%%%" ("OK"), then "ATFH" ("OK") and "ATCN" ("OK", leaving command mode); from then on the logger's bytes
// flow both ways.

#include <QByteArray>
#include <QObject>

namespace tarvik::sim {

class MaxStreamRadio : public QObject {
    Q_OBJECT
public:
    explicit MaxStreamRadio(QObject* parent = nullptr);

    bool awake() const { return awake_; }

public slots:
    void fromHost(const QByteArray& bytes);
    void fromLogger(const QByteArray& bytes);

signals:
    void toHost(const QByteArray& bytes);
    void toLogger(const QByteArray& bytes);

private:
    void command(const QByteArray& line);

    bool awake_ = false;
    bool commandMode_ = false;
    QByteArray pending_;
};

} // namespace tarvik::sim
