#pragma once
// The window's current sensor format and the file it came from: the one copy every page shows and the link's
// workflows use. A change made in the window (a page's edit, a file opened) is handed to the link; one the
// link made (a download that took the format from the logger's notepads, "Load sensors from logger", a
// wizard's new sensor, a project's default format) comes back here. No page keeps a copy of its own that
// could go stale.

#include "data/SensorFormat.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

namespace tarvik::gui {

class TLinkThread;

// Everything a format holds, as bytes: two formats are the same when their images are.
QByteArray SensorFormatImage(const data::TQKSensorFormat& format, const QString& fileName);

class TCurrentSensorFormat final : public QObject {
    Q_OBJECT
public:
    explicit TCurrentSensorFormat(TLinkThread& link, QObject* parent = nullptr);

    std::shared_ptr<const data::TQKSensorFormat> Format() const { return format_; }
    // Empty when the format did not come from a file.
    QString FileName() const { return fileName_; }
    // Where the format came from, for the pages that say so: the file, the logger, or nothing yet.
    QString Origin() const { return origin_; }

    // A change made in the window: every page but `from` (which shows it already) follows, and the link
    // takes it for the next job.
    // `origin` says where it came from when that is not its file (a site file that holds it).
    void Set(const data::TQKSensorFormat& format, const QString& fileName, QObject* from = nullptr,
             const QString& origin = {});

signals:
    // The format or its file changed; `from` is the page that made the change, or null.
    void changed(QObject* from);

private:
    void Adopt(const data::TQKSensorFormat& format, const QString& fileName);
    void Store(const data::TQKSensorFormat& format, const QString& fileName, QByteArray image);

    TLinkThread& link_;
    std::shared_ptr<const data::TQKSensorFormat> format_ = std::make_shared<const data::TQKSensorFormat>();
    QString fileName_, origin_;
    QByteArray image_;
    // Changes made here that the link has not taken yet.
    int pushing_ = 0;
};

}  // namespace tarvik::gui
