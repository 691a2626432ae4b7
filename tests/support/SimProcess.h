#pragma once
// Runs tarvik-sim as a real process for end-to-end tests: starts it with the given arguments, reads
// the address it announces and stops it when the fixture goes out of scope.
//
//   tarvik::test::SimProcess sim({"--model", "gen1", "--pty"});
//   ASSERT_TRUE(sim.started()) << sim.error();
//   open(sim.address()) ...            // "/dev/pts/N" or "127.0.0.1:PORT"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>

#include <memory>

namespace tarvik::test {

class SimProcess {
public:
    explicit SimProcess(const QStringList& arguments, int startTimeoutMs = 10000);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // True once the simulator announced its address.
    bool started() const { return !address_.isEmpty(); }
    // Why it did not start: its standard error, or what went wrong starting it.
    QString error() const;
    // The announced first line ("PTY /dev/pts/N" or "LISTEN 127.0.0.1:PORT").
    QString announcement() const { return announcement_; }
    // "/dev/pts/N" for a pty, "127.0.0.1:PORT" for the TCP transports.
    QString address() const { return address_; }
    // The TCP port, 0 for a pty.
    quint16 port() const { return port_; }
    // Everything the simulator wrote on standard error so far (its trace with --trace).
    QString standardError() const;
    // Stops the simulator (SIGTERM, then SIGKILL if it lingers); returns its exit code, -1 if killed.
    int stop();

private:
    std::unique_ptr<QProcess> process_;
    QTemporaryFile stderrFile_;
    QString announcement_;
    QString address_;
    quint16 port_ = 0;
    QString startError_;
};

}  // namespace tarvik::test
