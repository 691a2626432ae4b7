#pragma once
// Puts a simulated logger together from its options: the model's protocol engine, the line with its
// pacing and faults, and the transport the host uses.

#include "CellModem.h"
#include "HayesModem.h"
#include "HostTransport.h"
#include "MaxStreamRadio.h"
#include "SimClock.h"
#include "SimLine.h"
#include "SimLogger.h"
#include "SimOptions.h"

#include <QObject>
#include <QTextStream>

#include <memory>

namespace tarvik::sim {

class SimServer : public QObject {
    Q_OBJECT
public:
    explicit SimServer(const SimOptions& options, QObject* parent = nullptr);
    ~SimServer() override;

    // Opens the transport; on failure says why in `error`.
    bool start(QString& error);
    // Writes the files the options ask for (image, raw download text, truth); the image only when
    // `imageOnly`, as at shutdown.
    bool saveFiles(QString& error, bool imageOnly = false);
    // The first line to print.
    QString announcement() const;
    SimLogger& logger() { return *logger_; }

private:
    void trace(const QString& line);

    SimOptions options_;
    SimClock clock_;
    std::unique_ptr<SimLogger> logger_;
    std::unique_ptr<CellModem> cellModem_; // before the relay that answers through it
    std::unique_ptr<HostTransport> transport_;
    std::unique_ptr<SimLine> line_;
    std::unique_ptr<HayesModem> modem_;
    std::unique_ptr<MaxStreamRadio> radio_;
    QTextStream err_;
};

} // namespace tarvik::sim
