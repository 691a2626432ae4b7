#pragma once
// The application object of tarvik-cli: a widget application on the off-screen platform, so that charts
// and certificates can be drawn without a display and no window ever opens.

#include <QCoreApplication>

#include <memory>

namespace tarvik::cli {

std::unique_ptr<QCoreApplication> MakeCliApplication(int argc, char** argv);

} // namespace tarvik::cli
