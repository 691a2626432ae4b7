#pragma once
// Opens the link for one command: picks the port from the address, loads the connection's settings and
// reports failures with the link's own texts.

#include "Command.h"

#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "platform/BytePort.h"

#include <memory>

namespace tarvik::cli {

class LinkSession {
public:
    // Returns kExitOk, or (after printing why) kExitUsage for an unusable address and kExitComm when the
    // port cannot be opened.
    int Open(CliContext& ctx);
    void Close();
    ~LinkSession() { Close(); }

    link::TLoggerHWInterface& Link() { return link_; }
    int Generation() const { return generation_; }
    link::ConnectionKind Kind() const { return kind_; }

    // Prints "<what>: <result name>" and the exchange's error text; returns the communication exit code.
    int Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText = {});

private:
    link::TLoggerHWInterface link_;
    link::TCommunicationProgress progress_;
    std::unique_ptr<platform::BytePort> port_;
    int generation_ = 1;
    link::ConnectionKind kind_ = link::ConnectionKind::Direct;
};

}  // namespace tarvik::cli
