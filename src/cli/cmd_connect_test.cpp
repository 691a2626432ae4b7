// Connects with the project's settings, reads the header and disconnects, timing each step.
#include "Command.h"
#include "LinkSession.h"

#include "link/KanoRecords.h"

#include <QElapsedTimer>

namespace tarvik::cli {

namespace {

// Returns an empty name for any value outside the four listed kinds.
const char* KindName(link::ConnectionKind k) {
    switch (k) {
    case link::ConnectionKind::Direct: return "direct";
    case link::ConnectionKind::Modem: return "modem";
    case link::ConnectionKind::Socket: return "socket";
    case link::ConnectionKind::Packet: return "packet";
    }
    return "";
}

// Each of the three steps is timed with one QElapsedTimer, restarted before each step. The connect
// time is measured even when opening fails, but it is printed only after a successful open.
int RunConnectTest(CliContext& ctx) {
    if (!ctx.args.isEmpty()) return UsageError(ctx, "connect-test takes no arguments");
    LinkSession session;
    QElapsedTimer clock;
    clock.start();
    const int rc = session.Open(ctx);
    const qint64 connectMs = clock.elapsed();
    if (rc != kExitOk) return rc;
    // The settings that were used to open this connection, printed so the timings can be read
    // against them.
    const auto& s = session.Owner()->LastSettings();
    ctx.out << "connection: " << KindName(session.Kind()) << ", generation " << session.Generation() << ", "
            << s.Link.BaudRate << " baud, open delay " << s.OpenConnectionDelay << " s, close delay "
            << s.CloseConnectionDelay << " s\n";
    ctx.out << "connect: " << connectMs << " ms\n";
    // Flushed after each step, so the timings show up while the next step is still running.
    ctx.out.flush();

    clock.restart();
    link::TKanoPrimaryHeader header{};
    const int32_t r = session.Link().ReadPrimaryHeader(header);
    const qint64 headerMs = clock.elapsed();
    // On a failed header read the session is closed first. Fail then reports the result code and
    // the link's error text.
    if (r != link::crOK) {
        session.Close();
        return session.Fail(ctx, "reading the header failed", r, session.Link().LastErrorText());
    }
    ctx.out << "header: " << headerMs << " ms\n";
    ctx.out.flush();

    clock.restart();
    // The disconnect is timed separately, and the command exits with success once it is done.
    session.Close();
    ctx.out << "disconnect: " << clock.elapsed() << " ms\n";
    return kExitOk;
}

}  // namespace

TARVIK_CLI_COMMAND("connect-test", "connect, read the header, disconnect, with the time of each step",
                   "tarvik-cli [--address ADDR] [--project DIR] connect-test\n"
                   "Opens the connection the address names with the project's settings for its kind and\n"
                   "generation (open and close delays included), reads the logger's header and hangs up,\n"
                   "printing how long each step took.",
                   RunConnectTest);

}  // namespace tarvik::cli
