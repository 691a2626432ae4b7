#pragma once
// The brand the program runs as, fixed once before any window exists, and the texts that follow from it.

#include "project/ProjectList.h"

#include <QString>
#include <QStringList>

namespace tarvik::gui {

using project::TBrand;

inline constexpr double TarvikVersion = 4.0;

// The executable's full path and the arguments after it.
TBrand SelectBrand(const QString& executablePath, const QStringList& arguments);
// Only the name test, "/melvane" and "/melvane2" load the Melvane icon.
bool UsesMelvaneIcon(const QString& executablePath, const QStringList& arguments);
QString BrandName(TBrand brand);
// "Tarvik 4": the brand and the major version.
QString ApplicationTitle(TBrand brand, double version = TarvikVersion);
// The file version cut before its last "." (4.1.7.1203 -> 4.1.7).
QString ShortVersion(const QString& fileVersion);
// What the start-up and About windows show: "VERSION 4.1.7" for Tarvik, the bare number otherwise.
QString VersionText(TBrand brand, const QString& fileVersion);
// The single-instance channel and system-wide marker of the brand.
QString InstanceName(TBrand brand);

}  // namespace tarvik::gui
