#pragma once
// The logger on the line: the address the window talks to, its port, the generation and the last header a
// job read from it. The window owns the one copy; the status bar, the sensor-power indicator and the
// monitor page follow it. A new address is a new logger: what was known of the one before is forgotten,
// so no page shows it beside the new one.

#include "link/LoggerHeader.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tarvik::gui {

class TLoggerOnLine final : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The address as the address bar holds it ("site | address" keeps its site part).
    QString Address() const { return address_; }
    // What the status bar shows for it: the serial device, "COM n", the network address or telephone
    // number, or "No port selected".
    QString PortText() const;
    int Generation() const { return generation_; }
    // The configuration last read from this logger; none since the address changed.
    const std::optional<link::TDecodedLoggerHeader>& Header() const { return header_; }
    // The sensors are powered continuously, as last read from this logger.
    bool AuxPowerOn() const { return auxOn_; }

    // True when `text` names another logger than the one on the line (site names and spaces aside).
    bool IsOtherAddress(const QString& text) const;

    void SetAddress(const QString& text);
    void SetGeneration(int index);
    void ShowHeader(const link::TDecodedLoggerHeader& header);
    void ShowAuxPower(bool on);

signals:
    // Another logger is on the line: its address changed and nothing is known of it yet.
    void loggerChanged();
    // Anything shown changed (port, generation, header, sensor power).
    void changed();

private:
    QString address_;
    int generation_ = 0;
    std::optional<link::TDecodedLoggerHeader> header_;
    bool auxOn_ = false;
};

// The bare address of an address-bar text, for comparing two of them.
QString BareAddress(const QString& text);

}  // namespace tarvik::gui
