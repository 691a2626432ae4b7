#pragma once
// Looks for a first-generation logger on many serial ports at once: each port is opened with RTS raised and
// watched for the logger's ready character '*'. One search thread, one test thread per port. The threads
// share only the cells below, which are atomics (a plain store read by another thread is a data race).

#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <QThread>

#include <memory>
#include <vector>

namespace tarvik::link {

constexpr int MAX_COM_PORTS = 256;
constexpr int cpNone = 0;
constexpr int cpTimedOut = -1;
constexpr int cpCancelled = -2;

// The cells one search shares with its owner.
struct TSearchCells {
    std::atomic<int> DataLoggerOn{cpNone};  // result: port number, cpTimedOut
    std::atomic<bool> Canceled{false};      // not consulted by the search (the owner just stops waiting)
    std::atomic<bool> AllThreadsComplete{false};
    std::atomic<int> TimeOutInms{5000};
};

// The cells of one port test.
struct TPortTestCells {
    std::atomic<bool> FoundLogger{false};
    std::atomic<bool> TimedOut{false};
    std::atomic<bool> Canceled{false};
    std::atomic<int> ComNumber{0};
    std::atomic<int> TimeOutInms{0};
};

// Tests one port; runs on its own thread.
void TestComPortForLogger(const QString& device, TPortTestCells& cells);

class TFindLoggerComNumber {
public:
    // `ports`: "COMn" names (mapped through ports.ini) or device paths. A found port is reported by its number n
    // for "COMn", by its position in the list (from 1) for a device path.
    TFindLoggerComNumber(std::shared_ptr<TSearchCells> cells, QStringList ports);
    // The variant that tries COM1 to COM256.
    static std::unique_ptr<TFindLoggerComNumber> CheckAllPossiblePorts(std::shared_ptr<TSearchCells> cells);
    ~TFindLoggerComNumber();  // waits for the threads

    void Start();
    // The list entry of the port found, once AllThreadsComplete is set and DataLoggerOn > 0.
    QString FoundPortName() const;

private:
    void Run();

    std::shared_ptr<TSearchCells> cells_;
    QStringList ports_;
    std::vector<int> numbers_;
    // QThreads, not bare threads: a serial port needs the socket notifier of a thread Qt started.
    std::unique_ptr<QThread> thread_;
};

}  // namespace tarvik::link
