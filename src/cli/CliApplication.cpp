#include "CliApplication.h"

#include "DrawingBackend.h"

#include <cstdio>
#include <vector>

namespace tarvik::cli {

namespace {

QtMessageHandler previousHandler = nullptr;

// The off-screen platform asks for the runtime folder; its absence (a service account, a container) is no
// concern of a command and must not come before the command's own messages.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set") ||
        message.startsWith("QStandardPaths: wrong permissions on runtime directory"))
        return;
    if (previousHandler)
        previousHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

std::unique_ptr<QCoreApplication> MakeCliApplication(int argc, char** argv, bool draws, QString* error) {
    static int plainCount = 0;
    if (!draws) {
        plainCount = argc;
        return std::make_unique<QCoreApplication>(plainCount, argv);
    }
    TDrawingBackend* backend = LoadDrawingBackend(error);
    if (!backend)
        return nullptr;
    // The argument list must outlive the application; Qt takes "-platform offscreen" out of it again.
    static std::vector<char*> args;
    static int count = 0;
    static char platform[] = "-platform";
    static char offscreen[] = "offscreen";
    args.assign(argv, argv + argc);
    args.insert(args.begin() + (argc > 0 ? 1 : 0), {platform, offscreen});
    count = int(args.size());
    args.push_back(nullptr);
    previousHandler = qInstallMessageHandler(QuietHandler);
    return backend->MakeApplication(count, args.data());
}

std::unique_ptr<charts::TChartRenderer> NewCliChartRenderer() {
    TDrawingBackend* backend = LoadedDrawingBackend();
    return backend ? backend->NewChartRenderer() : nullptr;
}

} // namespace tarvik::cli
