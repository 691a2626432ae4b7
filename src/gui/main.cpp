// tarvik: the desktop application.
#include "Application.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "ChartWidget.h"
#include "DataPage.h"
#include "MainWindow.h"

#include <qcustomplot.h>

#include <cstdio>

namespace {
class FirstPaintReporter : public QObject {
public:
    // With `chart`, waits instead for the data page's chart to paint with series (a file opened).
    void Watch(tarvik::gui::TApplication& shell, bool chart) {
        shell_ = &shell;
        chart_ = chart;
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::Paint || !shell_ || done_ || !shell_->MainWindow()) return false;
        const char* what = nullptr;
        if (!chart_ && watched == shell_->MainWindow()) {
            what = "first paint\n";
        } else if (chart_) {
            auto* plot = shell_->MainWindow()->DataPage()->Chart()->Plot();
            if (watched == plot && plot->graphCount() > 0) what = "chart painted\n";
        }
        if (what) {
            done_ = true;
            QTimer::singleShot(0, [what] {
                std::fputs(what, stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    tarvik::gui::TApplication* shell_ = nullptr;
    bool chart_ = false;
    bool done_ = false;
};
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName("tarvik");
    QApplication::setApplicationName("tarvik");
    QStringList arguments = QApplication::arguments();
    const QString executable = arguments.isEmpty() ? QString() : arguments.takeFirst();
    // The brand comes from the name the program was started under, links included.
    const QString path = QFileInfo(executable).isAbsolute() ? executable : QFileInfo(executable).absoluteFilePath();

    const auto brand = tarvik::gui::SelectBrand(path, arguments);
    tarvik::gui::TSingleInstance instance(tarvik::gui::InstanceName(brand));
    QStringList files;
    for (const QString& a : arguments)
        if (QFileInfo(a).isFile()) files << a;
    if (!files.isEmpty() && files.size() == arguments.size() && instance.ForwardToRunningCopy(files)) return 0;
    instance.Listen();

    tarvik::gui::TApplication shell(path, arguments);
    QObject::connect(&instance, &tarvik::gui::TSingleInstance::filesReceived, &app,
                     [&shell](const QStringList& received) { shell.OpenForwarded(received); });
    // The start-up benchmarks: say when the main window (or the chart of the file opened) has painted once,
    // then end.
    FirstPaintReporter reporter;
    if (qEnvironmentVariableIsSet("TARVIK_REPORT_FIRST_PAINT"))
        reporter.Watch(shell, false);
    else if (qEnvironmentVariableIsSet("TARVIK_REPORT_CHART_PAINT"))
        reporter.Watch(shell, true);
    shell.Start();
    // The command line's image export ends the program with what happened as its exit code.
    QObject::connect(shell.MainWindow(), &tarvik::gui::TMainWindow::programEnded, &app,
                     [](int code) { QCoreApplication::exit(code); });
    return app.exec();
}
