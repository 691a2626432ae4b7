#pragma once
// The start-up sequence: brand, start-up window, application title and icon, the windows in their order,
// the main window shown (which hides the start-up window and builds the port list), the link wired to the
// progress window; the one-time initialisation and the command line run on the main window's first
// activation. Each step is recorded, so the order is tested.

#include "Brand.h"
#include "CommandLine.h"

#include <QStringList>

#include <memory>

namespace tarvik::gui {

class TADiagnosticsForm;
class TDownloadProgressForm;
class TGuiOperator;
class TLinkThread;
class TMainWindow;
class TQKProgressForm;
class TSingleInstance;
class TSplashForm;

class TApplication {
public:
    // The executable's path and the arguments after it.
    TApplication(const QString& executablePath, const QStringList& arguments);
    ~TApplication();

    // Steps 1 to 10; the message loop is the caller's.
    void Start();

    TBrand Brand() const { return brand_; }
    const QStringList& Steps() const { return steps_; }
    TMainWindow* MainWindow() const { return main_.get(); }
    TQKProgressForm* ProgressForm() const { return progress_; }
    TADiagnosticsForm* DiagnosticsForm() const { return diagnostics_; }
    TGuiOperator& Operator() { return *operator_; }
    TLinkThread& Link() { return *link_; }
    TSplashForm* Splash() const { return splash_.get(); }
    // Files from a second start of the program.
    void OpenForwarded(const QStringList& files);

private:
    void Step(const QString& text) { steps_ << text; }

    QString executablePath_;
    QStringList arguments_;
    TBrand brand_ = TBrand::Tarvik;
    QStringList steps_;
    std::unique_ptr<TGuiOperator> operator_;
    std::unique_ptr<TLinkThread> link_;
    std::unique_ptr<TSplashForm> splash_;
    std::unique_ptr<TMainWindow> main_;
    TQKProgressForm* progress_ = nullptr;
    TADiagnosticsForm* diagnostics_ = nullptr;
    TDownloadProgressForm* downloadProgress_ = nullptr;
};

}  // namespace tarvik::gui
