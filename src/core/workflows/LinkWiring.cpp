/*
 * Wires a reporter and a connection owner to each other. The reporter gets callbacks that query
 * and drive the owner's link, and the owner's error displays route back through the reporter.
 * Every lambda captures the owner, link, project or reporter by reference, so all of them must
 * stay alive while either side can still call the other. ShouldRetryOnConnection reads the same
 * owner state to choose between the port-search questions and a plain retry question.
 */
#include "workflows/LinkWiring.h"

#include "link/Address.h"
#include "link/LoggerHWInterface.h"
#include "platform/SerialPort.h"

#include <QRegularExpression>

namespace tarvik::workflows {

QString DirectPortDisplayName(const link::TConnectionOwner& owner) {
    // An optional G1 or G2 prefix is dropped and only the COMn part is kept and upper-cased, so "
    // g2com3 " shows as "COM3". Any other address falls back to the owner's direct device.
    static const QRegularExpression com("^\\s*(?:G[12])?(COM\\d+)\\s*$", QRegularExpression::CaseInsensitiveOption);
    QString site, address;
    link::SplitAddressBarText(owner.AddressBarText(), &site, &address);
    const auto m = com.match(address);
    return m.hasMatch() ? m.captured(1).toUpper() : owner.DirectDevice();
}

void BindReporterToConnection(reporting::TReporter& reporter, link::TConnectionOwner& owner,
                              const project::THollindeProject& project,
                              std::function<void(const QString&)> portChosen) {
    link::TLoggerHWInterface& lnk = owner.Link();
    reporter.Project = &project;
    reporter.Link = &lnk;
    reporter.ActiveProject = [&project] { return project.Name; };
    reporter.ErrorInformation = [&lnk] { return lnk.Diagnostics().Lines(link::TDiagMemo::ErrorInfo); };
    reporter.OnDirectPort = [&owner] { return owner.OnSerialLine(); };
    reporter.DirectPortName = [&owner] { return DirectPortDisplayName(owner); };
    reporter.PortList = [] { return platform::AvailableSerialPorts(); };
    reporter.CloseDirectPort = [&owner] { owner.DisconnectIfNeeded(); };
    // portChosen is moved into the lambda, so the reporter keeps it. It hears the port before the
    // address bar changes and before a connection is attempted on that port.
    reporter.SelectComPort = [&owner, chosen = std::move(portChosen)](const QString& port) {
        if (chosen)
            chosen(port);
        owner.SetAddressBarText(port);
        owner.ConnectIfNeeded();
    };
    reporter.ModemCallUp = [&owner] { return owner.CurrentPortKind() == link::TPortKind::Modem; };
    reporter.HangUp = [&owner] { owner.HangUp(); };
    owner.DisplayError = [&reporter](const QString& text) { reporter.DisplayError(text); };
    owner.DisplayComError = [&reporter](const QString& text) { reporter.DisplayComError(text); };
}

bool ShouldRetryOnConnection(reporting::TReporter& reporter, link::TConnectionOwner& owner,
                             const project::THollindeProject& project, const QString& message) {
    // Suppressed messages or a cancel end retrying without a question. The second argument is true
    // only on a real serial line or during a modem call, and it lets the reporter offer the port
    // search.
    if (project.Options.SuppressAllMessages || owner.Link().CommunicationCancelled())
        return false;
    return reporter.ShouldRetryExchange(message,
                                        owner.OnSerialLine() || owner.CurrentPortKind() == link::TPortKind::Modem);
}

} // namespace tarvik::workflows
