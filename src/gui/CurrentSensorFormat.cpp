#include "CurrentSensorFormat.h"

#include "LinkThread.h"

#include "platform/Ini.h"

#include <QDir>

namespace tarvik::gui {

QByteArray SensorFormatImage(const data::TQKSensorFormat& format, const QString& fileName) {
    // Saving may fill in a sensor's base unit: a copy keeps the format as it is.
    data::TQKSensorFormat copy(format);
    platform::IniFile ini;
    copy.SaveToIni(ini);
    return fileName.toUtf8() + '\n' + ini.serialize();
}

TCurrentSensorFormat::TCurrentSensorFormat(TLinkThread& link, QObject* parent) : QObject(parent), link_(link) {
    image_ = SensorFormatImage(*format_, {});
    connect(&link_, &TLinkThread::sensorFormatChanged, this, &TCurrentSensorFormat::Adopt);
}

void TCurrentSensorFormat::Set(const data::TQKSensorFormat& format, const QString& fileName, QObject* from,
                               const QString& origin) {
    QByteArray image = SensorFormatImage(format, fileName);
    if (image == image_ && (origin.isEmpty() || origin == origin_)) return;
    Store(format, fileName, std::move(image));
    // An edit of a format that came without a file keeps saying where it came from.
    if (!origin.isEmpty())
        origin_ = origin;
    else if (!fileName.isEmpty())
        origin_ = QDir::toNativeSeparators(fileName);
    auto shared = format_;
    ++pushing_;
    link_.Run(
        "sensor format",
        [shared, fileName](TLinkParts& p) {
            p.Format = *shared;
            p.State.SensorFormatFile = fileName;
            return true;
        },
        [this](bool) { --pushing_; });
    emit changed(from);
}

void TCurrentSensorFormat::Adopt(const data::TQKSensorFormat& format, const QString& fileName) {
    // What jobs queued before this window's change made is replaced by it on the link: not shown meanwhile.
    if (pushing_ > 0) return;
    // The link's echo of a change made here is no change.
    QByteArray image = SensorFormatImage(format, fileName);
    if (image == image_) return;
    Store(format, fileName, std::move(image));
    origin_ = fileName.isEmpty() ? tr("read from the logger") : QDir::toNativeSeparators(fileName);
    emit changed(nullptr);
}

void TCurrentSensorFormat::Store(const data::TQKSensorFormat& format, const QString& fileName, QByteArray image) {
    format_ = std::make_shared<const data::TQKSensorFormat>(format);
    fileName_ = fileName;
    image_ = std::move(image);
}

}  // namespace tarvik::gui
