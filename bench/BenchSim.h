#pragma once
// Shared by the benchmarks that talk to the simulated logger: starts tarvik-sim on a pseudo-terminal and
// opens the link on it with a connection's default settings.

#include "link/LinkSettings.h"
#include "support/TestPaths.h"
#include "link/LoggerHWInterface.h"
#include "platform/SerialPort.h"

#include <QProcess>

#include <benchmark/benchmark.h>

#include <memory>

namespace tarvik::bench {

class BenchSim {
public:
    explicit BenchSim(const QStringList& args) {
        process_.start(tarvik::test::BinDir() + "/tarvik-sim", args);
        process_.waitForStarted();
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        const QString line = QString::fromUtf8(process_.readLine()).trimmed();
        if (line.startsWith("PTY ")) device_ = line.mid(4);
    }
    ~BenchSim() {
        link_.reset();
        port_.reset();
        process_.kill();
        process_.waitForFinished();
    }

    const QString& Device() const { return device_; }

    // Opens the link with the direct settings of `generation`, the given speed and block size.
    // Returns null after marking the benchmark as skipped when something fails.
    link::TLoggerHWInterface* Open(benchmark::State& state, int generation, int baud, int blockSize) {
        if (device_.isEmpty()) {
            state.SkipWithError("the simulator did not start");
            return nullptr;
        }
        port_ = std::make_unique<platform::SerialPort>(device_, baud);
        QString why;
        if (port_->Open(&why) != platform::PortOpenStatus::Ok) {
            state.SkipWithError(why.toStdString().c_str());
            return nullptr;
        }
        link_ = std::make_unique<link::TLoggerHWInterface>();
        link_->SetPort(port_.get());
        link_->Initialize();
        link_->SetGeneration(generation);
        link::TLinkSettings s = link::DefaultLinkSettings(link::ConnectionKind::Direct, generation);
        s.BaudRate = baud;
        s.DownloadBlockSize = blockSize;
        link::ApplyLinkSettings(*link_, s);
        return link_.get();
    }

private:
    QProcess process_;
    QString device_;
    std::unique_ptr<platform::SerialPort> port_;
    std::unique_ptr<link::TLoggerHWInterface> link_;
};

}  // namespace tarvik::bench
