#pragma once
// The calibration certificate: the curve-fit page of a sensor drawn as vector PDF and laid onto the first
// page of the certificate template, which stays vector too.

#include "data/Sensor.h"
#include "data/Units.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace tarvik::plot {

// The curve-fit page alone: a PDF of one page of `widthPt` × `heightPt` points.
QByteArray DrawCurveFitPage(const data::TQKSensor& sensor, const data::TUnits* units, double widthPt, double heightPt);

// Writes the certificate to `fileName` (atomically). False with *error naming the file and what is wrong
// (a missing or unreadable template, a sensor without calibration points, a file that cannot be written).
bool WriteToPDF(const data::TQKSensor& sensor, const data::TUnits* units, const QString& templateFile,
                const QString& fileName, QString* error);

// The folder the certificate's save dialog starts in: "Cals/<year>" in the configuration folder (the program
// folder's place for files it writes), created when missing.
QString CertificateFolder(int year);

// "To PDF" of the curve-fit page once the name is chosen: writes the certificate with the template of the
// data folder and opens it with the system's viewer (`open`; the desktop's when empty). False with *error
// as the person is told.
bool SaveCertificate(const data::TQKSensor& sensor, const data::TUnits* units, const QString& fileName,
                     const std::function<bool(const QString&)>& open, QString* error);

}  // namespace tarvik::plot
