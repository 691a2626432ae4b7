#pragma once
// The command line of tarvik-sim.

#include "CellModem.h"
#include "Gen1Logger.h"
#include "SimLine.h"

#include <QString>
#include <QStringList>

namespace tarvik::sim {

enum class TransportKind { Pty, Tcp, Packet };

struct SimOptions {
    QString model = QStringLiteral("gen1");
    bool serve = true; // a transport was given; without one the simulator only writes the files asked for
    TransportKind transport = TransportKind::Pty;
    quint16 port = 0;
    LoggerSettings logger;
    LineOptions line;
    QString image;
    QString saveImage, saveRaw, saveTruth;
    bool trace = false;
    bool modem = false;    // a Hayes modem answers on the transport and connects calls to the logger
    bool radio = false;    // a MaxStream radio answers on the transport and must be woken first
    CellModemOptions cell; // the cell modem in front of the packet relay
};

struct ParseResult {
    enum Outcome { Run, Help, Error } outcome = Run;
    SimOptions options;
    QString text; // the help text or the error message
};

// Parses the arguments after the program name.
ParseResult ParseSimArguments(const QStringList& arguments);

} // namespace tarvik::sim
