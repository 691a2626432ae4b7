/*
 * Finds which serial port a logger is on by testing every listed port at once. Start runs Run on a
 * search thread, and Run starts one QThread per port running TestComPortForLogger, each with its
 * own TPortTestCells. Run then polls those cells until one test reports the ready character or
 * every test has timed out. The result goes into the shared TSearchCells: DataLoggerOn receives
 * the port number or cpTimedOut, and AllThreadsComplete is set only after all port threads have
 * been joined. FoundPortName maps the number back to its list entry.
 */
#include "link/PortSearch.h"

#include "link/Address.h"
#include "platform/SerialPort.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace tarvik::link {

namespace {
constexpr int kPollMs = 20;
constexpr int kSweepPauseMs = 10;
}  // namespace

// Both flags are cleared first and exactly one is set at the end, so the search loop can tell a
// finished test from a running one. A port that fails to open, an empty device name or a thrown
// exception all end as TimedOut.
void TestComPortForLogger(const QString& device, TPortTestCells& cells) {
    cells.FoundLogger = false;
    cells.TimedOut = false;
    bool found = false;
    try {
        QElapsedTimer timer;
        timer.start();
        platform::SerialPort port(device, 4800);
        port.SetFraming(8, 2, platform::Parity::None);
        QString why;
        if (!device.isEmpty() && port.Open(&why) == platform::PortOpenStatus::Ok) {
            port.SetRts(true);
            // WaitForData polls in 20 ms steps, so a cancel or the time limit is noticed within
            // about one step. Bytes without a '*' are read and discarded.
            while (!found && timer.elapsed() < cells.TimeOutInms.load() && !cells.Canceled.load()) {
                if (port.WaitForData(kPollMs) && port.ReadAvailable().contains('*')) found = true;
            }
            port.SetRts(false);
            port.Close();
        }
    } catch (...) {
        found = false;
    }
    if (found)
        cells.FoundLogger = true;
    else
        cells.TimedOut = true;
}

TFindLoggerComNumber::TFindLoggerComNumber(std::shared_ptr<TSearchCells> cells, QStringList ports)
    : cells_(std::move(cells)), ports_(std::move(ports)) {
    // "COMn" in any case reports n, and any other entry reports its position from 1. For example,
    // {"/dev/ttyUSB0", "COM7"} gives the numbers {1, 7}.
    static const QRegularExpression com("^COM(\\d+)$", QRegularExpression::CaseInsensitiveOption);
    for (int i = 0; i < ports_.size(); ++i) {
        const auto m = com.match(ports_[i]);
        numbers_.push_back(m.hasMatch() ? m.captured(1).toInt() : i + 1);
    }
}

// Every entry here is "COMn", so the reported number is the COM number itself.
std::unique_ptr<TFindLoggerComNumber> TFindLoggerComNumber::CheckAllPossiblePorts(std::shared_ptr<TSearchCells> cells) {
    QStringList ports;
    for (int n = 1; n <= MAX_COM_PORTS; ++n) ports << QString("COM%1").arg(n);
    return std::make_unique<TFindLoggerComNumber>(std::move(cells), ports);
}

TFindLoggerComNumber::~TFindLoggerComNumber() {
    // Run joins every port thread before it returns, so after this wait no thread still uses this
    // object or the port cells.
    if (thread_) thread_->wait();
}

void TFindLoggerComNumber::Start() {
    // The result cells are reset before the thread starts, so an owner polling AllThreadsComplete
    // never reads the result of an earlier search.
    cells_->AllThreadsComplete = false;
    cells_->DataLoggerOn = cpNone;
    thread_.reset(QThread::create([this] { Run(); }));
    thread_->start();
}

QString TFindLoggerComNumber::FoundPortName() const {
    // Returns an empty text for cpNone, cpTimedOut or a number that matches no entry.
    const int n = cells_->DataLoggerOn.load();
    for (size_t i = 0; i < numbers_.size(); ++i)
        if (numbers_[i] == n) return ports_[static_cast<int>(i)];
    return {};
}

void TFindLoggerComNumber::Run() {
    const size_t count = static_cast<size_t>(ports_.size());
    std::vector<std::unique_ptr<TPortTestCells>> tests;
    std::vector<std::unique_ptr<QThread>> threads;
    tests.reserve(count);
    threads.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        auto cells = std::make_unique<TPortTestCells>();
        cells->ComNumber = numbers_[i];
        cells->TimeOutInms = cells_->TimeOutInms.load();
        const QString name = ports_[static_cast<int>(i)];
        // Entries that start with '/' are used as device paths as they stand; all other names go
        // through ResolveDirectDevice.
        const QString device = name.startsWith('/') ? name : ResolveDirectDevice(name);
        // The thread gets only a raw pointer. The unique_ptr kept in `tests` holds the cells alive
        // until the threads are joined at the end of Run.
        TPortTestCells* raw = cells.get();
        tests.push_back(std::move(cells));
        threads.emplace_back(QThread::create([device, raw] { TestComPortForLogger(device, *raw); }));
        threads.back()->start();
    }

    bool found = false;
    while (!found) {
        bool allTimedOut = true;
        for (size_t i = 0; i < count; ++i) {
            if (tests[i]->FoundLogger.load()) {
                cells_->DataLoggerOn = numbers_[i];
                // On a find, every test is cancelled so its thread leaves its polling loop early.
                for (auto& t : tests) t->Canceled = true;
                found = true;
            }
            if (!tests[i]->TimedOut.load()) allTimedOut = false;
        }
        // allTimedOut stays true only when every test has ended without a find. With an empty port
        // list it holds at once, so the result becomes cpTimedOut straight away.
        if (!found && allTimedOut) {
            cells_->DataLoggerOn = cpTimedOut;
            break;
        }
        if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(kSweepPauseMs));
    }
    // The threads are joined even after a find. This is why AllThreadsComplete, when set, means no
    // port is still open.
    for (auto& t : threads) t->wait();
    cells_->AllThreadsComplete = true;
}

}  // namespace tarvik::link
