#include "Application.h"

#include "AboutDialog.h"
#include "DiagnosticsForm.h"
#include "GuiOperator.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgressForm.h"

#include "platform/Paths.h"
#include "platform/SerialPort.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

namespace tarvik::gui {

TApplication::TApplication(const QString& executablePath, const QStringList& arguments)
    : executablePath_(executablePath),
      arguments_(arguments),
      operator_(std::make_unique<TGuiOperator>()),
      link_(std::make_unique<TLinkThread>(*operator_)) {}

TApplication::~TApplication() {
    if (link_) link_->Stop();
    main_.reset();
}

void TApplication::Start() {
    // 2. The brand, before any window exists.
    brand_ = SelectBrand(executablePath_, arguments_);
    Step("brand " + BrandName(brand_));
    // 1. The start-up window, centred and painted at once.
    splash_ = std::make_unique<TSplashForm>(brand_);
    splash_->Centre();
    splash_->show();
    QApplication::processEvents();
    Step("start-up window shown");
    // 5, 6. Version text is in the frame; icon and title.
    const QString icons = platform::DataDir() + "/icons/";
    if (UsesMelvaneIcon(executablePath_, arguments_) && QFileInfo::exists(icons + "Melvane.ico"))
        QApplication::setWindowIcon(QIcon(icons + "Melvane.ico"));
    else
        QApplication::setWindowIcon(ProgramIcon());
    // The title goes into each window's caption, not the application's display name: the desktop would add
    // that name to every caption again ("Tarvik 4 - alpha — Tarvik 4").
    Step("title " + ApplicationTitle(brand_));

    // 7. The windows, in their order. Modal dialogs (projects, options, About) are made when they open.
    operator_->Title = ApplicationTitle(brand_);
    link_->BeforeStop = [op = operator_.get()] { op->Abort(); };
    operator_->Cancelled = [link = link_.get()] { return link->CancelRequested(); };
    main_ = std::make_unique<TMainWindow>(brand_, *operator_, *link_);
    main_->Step = [this](const QString& s) { Step(s); };
    operator_->Parent = main_.get();
    Step("main window created");
    progress_ = new TQKProgressForm(main_.get());
    Step("progress window created");
    diagnostics_ = new TADiagnosticsForm([link = link_.get()] { return link->Diagnostics(); }, main_.get());
    Step("diagnostics window created");
    downloadProgress_ = new TDownloadProgressForm(main_.get());
    Step("download progress window created");
    main_->SetDiagnosticsForm(diagnostics_);
    main_->SetDownloadProgressForm(downloadProgress_);
    main_->PendingCommandLine = InterpretCommandLine(arguments_);
    const bool unattended = main_->PendingCommandLine.Kind == TCommandLine::Form::ImageExport;

    // 9. The main window shown; it hides the start-up window, which builds the port list.
    splash_->OnHide = [this] {
        main_->AvailableComPortsList = platform::AvailableSerialPorts();
        Step("port list built");
    };
    if (unattended) {
        // The image export ends the program by itself: no window to show, nobody to answer a dialog.
        splash_->hide();
        link_->Start();
        main_->SetProgressForm(progress_);
        Step("link wired to the progress window");
        main_->StartUnattended();
        return;
    }
    main_->show();
    splash_->hide();
    // 10. The link and its progress window, wired before the first activation (a later event) runs a job.
    link_->Start();
    main_->SetProgressForm(progress_);
    Step("link wired to the progress window");
    main_->activateWindow();
    main_->raise();
}

void TApplication::OpenForwarded(const QStringList& files) {
    if (!main_) return;
    for (const QString& f : files) main_->LoadHollindeFile(f);
    main_->activateWindow();
    main_->raise();
}

}  // namespace tarvik::gui
