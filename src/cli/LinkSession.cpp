#include "LinkSession.h"

#include "link/Address.h"
#include "platform/SerialPort.h"
#include "platform/TcpPort.h"

namespace tarvik::cli {

using namespace tarvik::link;

int LinkSession::Open(CliContext& ctx) {
    QString address = ctx.global.address.isEmpty() ? QString("COM1") : ctx.global.address;
    const int fromAddress = LoggerGeneration(address);
    generation_ = fromAddress > 0 ? fromAddress : (ctx.global.generation > 0 ? ctx.global.generation : 1);
    const int type = AddressType(address, false);
    QString rest = address;
    if (fromAddress > 0) rest = rest.mid(2);

    switch (type) {
    case atDirect: kind_ = ConnectionKind::Direct; break;
    case atSocket: kind_ = ConnectionKind::Socket; break;
    case atPacket: kind_ = ConnectionKind::Packet; break;
    case atPhoneNumber:
        ctx.err << "tarvik-cli: dialling a telephone number needs a modem configuration, which this command "
                   "does not support yet: "
                << address << "\n";
        return kExitUsage;
    default:
        ctx.err << "tarvik-cli: the address " << address << " is neither a serial port, a telephone number nor "
                << "a network address\n";
        return kExitUsage;
    }
    TLinkSettings settings = DefaultLinkSettings(kind_, generation_);
    if (ctx.global.baud) settings.BaudRate = *ctx.global.baud;

    if (kind_ == ConnectionKind::Direct) {
        port_ = std::make_unique<platform::SerialPort>(ResolveDirectDevice(address), settings.BaudRate);
    } else {
        // "P" or "R" in front of a host name chooses packets or a plain socket.
        if (!rest.isEmpty() && (rest[0] == 'P' || rest[0] == 'R')) rest = rest.mid(1);
        QString host = rest;
        quint16 port = static_cast<quint16>(settings.DefaultPort);
        const int colon = rest.lastIndexOf(':');
        if (colon >= 0) {
            host = rest.left(colon);
            bool ok = false;
            const int p = rest.mid(colon + 1).toInt(&ok);
            if (!ok || p <= 0 || p > 65535) {
                ctx.err << "tarvik-cli: the port number in " << address << " is not valid\n";
                return kExitUsage;
            }
            port = static_cast<quint16>(p);
        }
        auto tcp = std::make_unique<platform::TcpPort>(host, port);
        tcp->SetBaudRate(settings.BaudRate);
        port_ = std::move(tcp);
    }

    QString why;
    const auto status = port_->Open(&why);
    if (status != platform::PortOpenStatus::Ok) {
        ctx.err << "tarvik-cli: " << why << "\n";
        return kExitComm;
    }
    link_.SetCommunicationProgress(&progress_);
    link_.SetPort(port_.get());
    link_.Initialize();
    link_.SetGeneration(generation_);
    link_.SetUsePackets(kind_ == ConnectionKind::Packet);
    ApplyLinkSettings(link_, settings);
    return kExitOk;
}

void LinkSession::Close() {
    if (port_) {
        port_->Close();
        port_.reset();
    }
}

int LinkSession::Fail(CliContext& ctx, const QString& what, int32_t result, const QString& errorText) {
    ctx.err << "tarvik-cli: " << what << ": " << ResultCodeName(result) << "\n";
    if (!link_.LastOpenError().isEmpty()) ctx.err << link_.LastOpenError() << "\n";
    if (!errorText.isEmpty()) ctx.err << errorText;
    ctx.err.flush();
    return kExitComm;
}

}  // namespace tarvik::cli
