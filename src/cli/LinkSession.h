#pragma once
// Opens the link for one command: the address goes through the connection set-up with the project's
// settings for its kind and generation; failures are reported with the system's own texts.

#include "Command.h"

#include "link/Connection.h"
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "platform/BytePort.h"
#include "project/ModemConfig.h"
#include "project/ProjectConnection.h"
#include "project/ProjectSettings.h"

#include <memory>

namespace tarvik::cli {

class LinkSession {
public:
    // Returns kExitOk, or (after printing why) kExitUsage for an unusable address, kExitBadInput for a
    // malformed settings file and kExitComm when the connection cannot be opened.
    int Open(CliContext& ctx);
    // Disconnects (with the connection kind's close delay).
    void Close();
    ~LinkSession() { Close(); }

    link::TLoggerHWInterface& Link() { return link_; }
    int Generation() const { return generation_; }
    link::ConnectionKind Kind() const { return kind_; }
    link::TConnectionOwner* Owner() { return owner_.get(); }
    const project::THollindeProject& Project() const { return project_; }

    // Prints "<what>: <result name>" and the exchange's error text; returns the communication exit code.
    int Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText = {});

private:
    link::TLoggerHWInterface link_;
    link::TCommunicationProgress progress_;
    project::THollindeProject project_;
    project::TModemService modems_;
    std::unique_ptr<project::TProjectConnectionSettings> settings_;
    std::unique_ptr<link::TConnectionOwner> owner_;
    int generation_ = 1;
    link::ConnectionKind kind_ = link::ConnectionKind::Direct;
    bool open_ = false;
};

}  // namespace tarvik::cli
