/*
 * Keeps the address, port text, generation, last header and sensor-power flag of the logger the
 * window talks to, and signals the widgets that follow it. SetAddress compares bare addresses, so
 * a change only of site name, spaces or letter case keeps what is known. A real change drops the
 * header and the power flag and emits loggerChanged before changed.
 */
#include "LoggerOnLine.h"

#include "link/Connection.h"

namespace tarvik::gui {

QString BareAddress(const QString& text) {
    QString site, bare;
    link::SplitAddressBarText(text, &site, &bare);
    return bare.trimmed();
}

QString TLoggerOnLine::PortText() const {
    const QString bare = BareAddress(address_);
    // After "COM" the rest is read as a number, so "COM3" and "com 3" both show "COM 3". A bare
    // "COM", or one followed by no number, reads 0 and shows "No port selected".
    if (bare.startsWith("COM", Qt::CaseInsensitive)) {
        const int n = bare.mid(3).trimmed().toInt();
        return n == 0 ? tr("No port selected") : "COM " + QString::number(n);
    }
    return bare.isEmpty() ? tr("No port selected") : bare;
}

bool TLoggerOnLine::IsOtherAddress(const QString& text) const {
    return BareAddress(text).compare(BareAddress(address_), Qt::CaseInsensitive) != 0;
}

void TLoggerOnLine::SetAddress(const QString& text) {
    const bool other = IsOtherAddress(text);
    address_ = text;
    if (other) {
        header_.reset();
        auxOn_ = false;
        emit loggerChanged();
    }
    emit changed();
}

void TLoggerOnLine::SetGeneration(int index) {
    if (index == generation_) return;
    generation_ = index;
    emit changed();
}

void TLoggerOnLine::ShowHeader(const link::TDecodedLoggerHeader& header) {
    header_ = header;
    auxOn_ = header.AUXOn;
    emit changed();
}

void TLoggerOnLine::ShowAuxPower(bool on) {
    if (on == auxOn_) return;
    auxOn_ = on;
    emit changed();
}

}  // namespace tarvik::gui
