// tarvik-sim: a simulated data logger on a pseudo-terminal or a loopback TCP port.

#include "SimOptions.h"
#include "SimServer.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int gSignalFd[2] = {-1, -1};

void OnSignal(int) {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(gSignalFd[1], &b, 1);
}

// SIGTERM and SIGINT end the event loop, so everything is closed in order.
bool InstallStopSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, gSignalFd) != 0)
        return false;
    auto* notifier = new QSocketNotifier(gSignalFd[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    return ::sigaction(SIGTERM, &sa, nullptr) == 0 && ::sigaction(SIGINT, &sa, nullptr) == 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-sim"));
    // A client that goes away mid-write must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);

    const auto parsed = tarvik::sim::ParseSimArguments(app.arguments().mid(1));
    if (parsed.outcome == tarvik::sim::ParseResult::Help) {
        std::fputs(qPrintable(parsed.text), stdout);
        return 0;
    }
    if (parsed.outcome == tarvik::sim::ParseResult::Error) {
        std::fprintf(stderr, "tarvik-sim: %s\nTry 'tarvik-sim --help'.\n", qPrintable(parsed.text));
        return 2;
    }

    tarvik::sim::SimServer server(parsed.options);
    QString error;
    if (!server.saveFiles(error)) {
        std::fprintf(stderr, "tarvik-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!parsed.options.serve)
        return 0;
    if (!server.start(error)) {
        std::fprintf(stderr, "tarvik-sim: %s\n", qPrintable(error));
        return 1;
    }
    if (!InstallStopSignals(app)) {
        std::fprintf(stderr, "tarvik-sim: cannot install signal handlers\n");
        return 1;
    }
    std::printf("%s\n", qPrintable(server.announcement()));
    std::fflush(stdout);
    const int code = app.exec();
    // The state after the host's commands, for tests that inspect it.
    if (!server.saveFiles(error, true)) {
        std::fprintf(stderr, "tarvik-sim: %s\n", qPrintable(error));
        return 1;
    }
    return code;
}
