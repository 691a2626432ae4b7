// serve: the project's site history as a read-only web page until Ctrl-C or SIGTERM.
#include "CliData.h"
#include "CliProject.h"
#include "Command.h"

#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace tarvik::cli {
namespace {

// Written only by the SIGINT/SIGTERM handler and read by the timer in Run. An atomic keeps that
// handoff well defined.
std::atomic<bool> gServeStop = false;

// Takes the options out of a copy of the arguments, checks them, and then builds the server
// options from the resolved project. It starts the server and prints its URL. It then blocks in a
// local event loop until a stop signal arrives.
int Run(CliContext& ctx) {
    QStringList args = ctx.args;
    const auto listenText = TakeOption(args, "listen");
    const auto tokenFile = TakeOption(args, "token-file");
    const auto tokenText = TakeOption(args, "token");
    const auto threadsText = TakeOption(args, "threads");
    // Anything TakeOption did not remove is an unknown option or a stray word.
    if (!args.isEmpty())
        return UsageError(ctx, "usage: serve [--listen HOST:PORT] [--token-file FILE | --token TOKEN] [--threads N]");
    if (tokenFile && tokenText)
        return UsageError(ctx, "--token-file and --token exclude each other");

    QString name, folder;
    bool fallback = false;
    if (!ResolveCliProject(ctx, &name, &folder, &fallback))
        return kExitBadInput;
    // A fallback project means none was named or active, and serving needs a real project folder.
    if (fallback)
        return BadInput(ctx, "serve needs a project (--project DIR or an active project)");

    web::TWebServerOptions options;
    options.ProjectFolder = folder;
    options.ProjectName = name;
    QString why;
    // An explicit --listen wins; otherwise the address comes from the project's web settings.
    const QString listen = listenText.value_or(web::ProjectWebListen(folder));
    const auto parsed = web::ParseListen(listen, &why);
    if (!parsed)
        return listenText ? UsageError(ctx, "--listen: " + why) : BadInput(ctx, "[Web] Listen: " + why);
    options.Listen = *parsed;
    if (tokenFile) {
        const auto token = web::ReadTokenFile(*tokenFile, &why);
        if (!token)
            return BadInput(ctx, why);
        options.Token = *token;
    } else if (tokenText) {
        // The command-line token goes through the same acceptability check as a token file's
        // content.
        options.Token = tokenText->toUtf8();
        if (!web::TokenAcceptable(options.Token, &why))
            return UsageError(ctx, "--token: " + why);
    }
    if (threadsText) {
        bool ok = false;
        options.Threads = threadsText->toInt(&ok);
        // toInt succeeds on "0" or "65", so the range check is separate; "abc" fails through ok.
        if (!ok || options.Threads < 1 || options.Threads > 64)
            return UsageError(ctx, "--threads must be a number from 1 to 64");
    }

    web::TWebServer server(options);
    if (!server.Start(&why))
        return options.Listen.Loopback() || !options.Token.isEmpty() ? BadInput(ctx, why) : UsageError(ctx, why);
    ctx.out << "Serving " << server.Url().toString() << "\n";
    // Flushed so the "Serving" line is visible at once, before the command blocks for its whole
    // lifetime.
    ctx.out.flush();

    // The handler only sets the flag, as little work as is async-signal-safe. The Qt event loop is
    // left to notice it.
    struct sigaction action {};
    action.sa_handler = [](int) { gServeStop.store(true); };
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (gServeStop.load())
            loop.quit();
    });
    // Polling every 100 ms means shutdown starts at most about a tenth of a second after the
    // signal.
    tick.start(100);
    loop.exec();
    // The server is stopped before returning. The closing note goes to stderr, so stdout holds
    // only the URL line.
    server.Stop();
    ctx.err << "tarvik-cli: serve: stopped\n";
    return kExitOk;
}

// Registers the command under "serve" with its one-line summary, full help text and entry point.
TARVIK_CLI_COMMAND("serve", "Serve the project's site history as a read-only web page",
                   "usage: tarvik-cli [--project DIR] serve [--listen HOST:PORT] [--token-file FILE | --token TOKEN]\n"
                   "                  [--threads N]\n"
                   "Serves the sites table (every logger's health, worst first), each site's history over a chosen\n"
                   "period as a chart with its gaps shaded by cause, and the period's readings as tidy CSV, read\n"
                   "from the project's archive (its SQLite file or the server its settings name), until Ctrl-C or\n"
                   "SIGTERM. Nothing is written to the archive or the project. The first line printed is\n"
                   "\"Serving http://HOST:PORT/\".\n"
                   "--listen HOST:PORT   where to listen; default [Web] Listen= of the project's settings, else\n"
                   "                     127.0.0.1:8088. Port 0 takes a free one.\n"
                   "--token-file FILE    the access token (its first line, at least 16 letters, digits or - . _ ~\n"
                   "                     + / =). Needed for any address but loopback; once given, every page\n"
                   "                     asks for it: as the header \"Authorization: Bearer TOKEN\", or open\n"
                   "                     http://HOST:PORT/?token=TOKEN once and the browser keeps it as a cookie.\n"
                   "--token TOKEN        the same on the command line (other users of the computer can see it:\n"
                   "                     prefer --token-file).\n"
                   "--threads N          requests answered at once (default 4).",
                   Run);

} // namespace
} // namespace tarvik::cli
