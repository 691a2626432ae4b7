#pragma once
// What the logger pages ask of the window: run a job on the link thread for the address and generation the
// window shows (connecting first and hanging up after, as asked), know whether a job runs, and reach the
// operator and the project folder. The pages never touch the link themselves.

#include "LinkThread.h"

#include <QString>

#include <functional>

namespace tarvik::gui {

class TGuiOperator;

struct TLoggerActions {
    enum TConnect { NoConnection = 0, Connect = 1, Disconnect = 2, ConnectAndDisconnect = 3 };
    using Work = std::function<bool(TLinkParts&)>;
    // `description` is the progress window's caption (none: no progress window).
    std::function<void(const QString& name, const char* description, int connect, Work work,
                       std::function<void(bool)> done)>
        Run;
    std::function<bool()> Busy;
    TGuiOperator* Operator = nullptr;
    std::function<QString()> ProjectPath;
    // The last status header read from a logger (all zero before one was read).
    std::function<link::TDecodedLoggerHeader()> LastStatusHeader;

    bool CanRun() const { return Run && !(Busy && Busy()); }
};

}  // namespace tarvik::gui
