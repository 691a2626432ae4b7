#include "SimServer.h"

#include "PacketRelay.h"
#include "PtyTransport.h"
#include "SimModels.h"
#include "TcpTransport.h"

#include <QDateTime>

#include <cstdio>

namespace tarvik::sim {

namespace {
QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ').toUpper()); }

const char* FateText(CommandFate fate) {
    switch (fate) {
    case CommandFate::Execute: return "";
    case CommandFate::AskAgain: return "  (answered '?')";
    case CommandFate::Lose: return "  (lost)";
    }
    return "";
}
}  // namespace

SimServer::SimServer(const SimOptions& options, QObject* parent)
    : QObject(parent), options_(options), err_(stderr) {
    const SimModel* model = FindSimModel(options_.model);
    logger_ = model->create(clock_, options_.logger);
    switch (options_.transport) {
    case TransportKind::Pty: transport_ = std::make_unique<PtyTransport>(); break;
    case TransportKind::Tcp: transport_ = std::make_unique<TcpTransport>(options_.port); break;
    case TransportKind::Packet: transport_ = std::make_unique<PacketRelay>(options_.port); break;
    }
    line_ = std::make_unique<SimLine>(*logger_, clock_, options_.line, options_.logger.seed);
    line_->setListenerProbe([this] { return transport_->listening(); });
    // Trace first, so a command is logged before the reply it causes.
    if (options_.trace) {
        connect(transport_.get(), &HostTransport::received, this, [this](const QByteArray& b) { trace("> " + Hex(b)); });
        connect(line_.get(), &SimLine::replyShaped, this, [this](const QByteArray& reply, const QByteArray& wire) {
            trace("< " + Hex(wire) + (wire == reply ? QString() : "  (reply " + Hex(reply) + ")"));
        });
        logger_->setCommandObserver([this](const QByteArray& command, CommandFate fate) {
            trace("  command " + Hex(command) + FateText(fate));
        });
    }
    connect(transport_.get(), &HostTransport::received, line_.get(), &SimLine::fromHost);
    connect(line_.get(), &SimLine::toHost, transport_.get(), &HostTransport::send);
}

SimServer::~SimServer() {
    // The line refers to the logger and the transport; it goes first.
    line_.reset();
    transport_.reset();
}

bool SimServer::start(QString& error) { return transport_->start(error); }

QString SimServer::announcement() const { return transport_->announcement(); }

void SimServer::trace(const QString& line) {
    err_ << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << line << Qt::endl;
}

}  // namespace tarvik::sim
