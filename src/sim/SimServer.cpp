/*
 * Builds a simulated logger from parsed options and wires its byte path: host transport, then an
 * optional Hayes modem or MaxStream radio, then the paced and faulty line, then the logger, and
 * back the same way. The clock is shared by the logger and the line. When tracing is on, host
 * bytes, shaped replies and each command's fate go to stderr with timestamps. The server can also
 * save the Gen1 logger's image, raw download text and truth CSV. Teardown destroys the pieces in
 * dependency order.
 */
#include "SimServer.h"

#include "PacketRelay.h"
#include "PtyTransport.h"
#include "SimModels.h"
#include "TcpTransport.h"

#include "Gen1Logger.h"

#include <QDateTime>
#include <QSaveFile>

#include <cstdio>

namespace tarvik::sim {

namespace {
// Spaced uppercase hex for trace lines, e.g. bytes 0x0d 0x0a print as "0D 0A".
QString Hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// Suffix for a traced command; an executed command gets none.
const char* FateText(CommandFate fate) {
    switch (fate) {
    case CommandFate::Execute:
        return "";
    case CommandFate::AskAgain:
        return "  (answered '?')";
    case CommandFate::Lose:
        return "  (lost)";
    }
    return "";
}
} // namespace

SimServer::SimServer(const SimOptions& options, QObject* parent)
    : QObject(parent), options_(options), err_(stderr) {
    const SimModel* model = FindSimModel(options_.model);
    logger_ = model->create(clock_, options_.logger);
    // Without a transport only the logger exists: transport_ and line_ stay null, so start()
    // returns false and announcement() is empty.
    if (!options_.serve)
        return;
    switch (options_.transport) {
    case TransportKind::Pty:
        transport_ = std::make_unique<PtyTransport>();
        break;
    case TransportKind::Tcp:
        transport_ = std::make_unique<TcpTransport>(options_.port);
        break;
    case TransportKind::Packet: {
        auto relay = std::make_unique<PacketRelay>(options_.port);
        // The cell modem is created before the relay keeps a pointer to it, and it is declared
        // before transport_, so it outlives the relay.
        cellModem_ = std::make_unique<CellModem>(options_.cell);
        relay->setCellModem(cellModem_.get());
        transport_ = std::move(relay);
        break;
    }
    }
    line_ = std::make_unique<SimLine>(*logger_, clock_, options_.line, options_.logger.seed);
    // The line asks the transport whether a host is attached, e.g. whether a TCP client is
    // connected.
    line_->setListenerProbe([this] { return transport_->listening(); });
    // Trace first, so a command is logged before the reply it causes.
    if (options_.trace) {
        connect(transport_.get(), &HostTransport::received, this,
                [this](const QByteArray& b) { trace("> " + Hex(b)); });
        connect(line_.get(), &SimLine::replyShaped, this,
                [this](const QByteArray& reply, const QByteArray& wire) {
                    // When faults made the wire bytes differ from the reply, the trace shows both.
                    trace("< " + Hex(wire) + (wire == reply ? QString() : "  (reply " + Hex(reply) + ")"));
                });
        logger_->setCommandObserver([this](const QByteArray& command, CommandFate fate) {
            trace("  command " + Hex(command) + FateText(fate));
        });
    }
    // Modem and radio exclude each other: the modem is checked first and returns early, so the
    // radio is ignored when both are set.
    if (options_.modem) {
        modem_ = std::make_unique<HayesModem>();
        connect(transport_.get(), &HostTransport::received, modem_.get(), &HayesModem::fromHost);
        connect(modem_.get(), &HayesModem::toLogger, line_.get(), &SimLine::fromHost);
        connect(line_.get(), &SimLine::toHost, modem_.get(), &HayesModem::fromLogger);
        connect(modem_.get(), &HayesModem::toHost, transport_.get(), &HostTransport::send);
        return;
    }
    if (options_.radio) {
        radio_ = std::make_unique<MaxStreamRadio>();
        connect(transport_.get(), &HostTransport::received, radio_.get(), &MaxStreamRadio::fromHost);
        connect(radio_.get(), &MaxStreamRadio::toLogger, line_.get(), &SimLine::fromHost);
        connect(line_.get(), &SimLine::toHost, radio_.get(), &MaxStreamRadio::fromLogger);
        connect(radio_.get(), &MaxStreamRadio::toHost, transport_.get(), &HostTransport::send);
        return;
    }
    // With no modem or radio in between, the line talks to the transport directly.
    connect(transport_.get(), &HostTransport::received, line_.get(), &SimLine::fromHost);
    connect(line_.get(), &SimLine::toHost, transport_.get(), &HostTransport::send);
}

namespace {
// QSaveFile writes to a temporary file and replaces the target only on commit, so a failed write
// leaves any existing file untouched.
bool WriteText(const QString& fileName, const QByteArray& text, const char* what, QString& error) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        error = QStringLiteral("%1: cannot write the %2: %3").arg(fileName, what, file.errorString());
        return false;
    }
    return true;
}
} // namespace

bool SimServer::saveFiles(QString& error, bool imageOnly) {
    // Only the Gen1 logger has an image and memory to save; other models succeed with nothing
    // written.
    auto* logger = dynamic_cast<Gen1Logger*>(logger_.get());
    if (!logger)
        return true;
    if (!options_.saveImage.isEmpty() && !SaveLoggerImage(options_.saveImage, logger->image(), error))
        return false;
    if (imageOnly)
        return true;
    if (!options_.saveRaw.isEmpty()) {
        // Lines are joined with CRLF, and a final CRLF ends the last one.
        const QByteArray text = logger->memory().rawText().join("\r\n").toLatin1() + "\r\n";
        if (!WriteText(options_.saveRaw, text, "raw download text", error))
            return false;
    }
    if (!options_.saveTruth.isEmpty() &&
        !WriteText(options_.saveTruth, logger->memory().truthCsv().toLatin1(), "truth", error))
        return false;
    return true;
}

SimServer::~SimServer() {
    // The line refers to the logger and the transport; it goes first.
    modem_.reset();
    radio_.reset();
    line_.reset();
    transport_.reset();
}

bool SimServer::start(QString& error) {
    // Returns false without a transport and leaves error unchanged.
    return transport_ && transport_->start(error);
}

QString SimServer::announcement() const {
    return transport_ ? transport_->announcement() : QString();
}

void SimServer::trace(const QString& line) {
    err_ << QDateTime::currentDateTime().toString(QStringLiteral("hh:mm:ss.zzz")) << ' ' << line << Qt::endl;
}

} // namespace tarvik::sim
