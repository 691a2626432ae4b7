// tarvik: the desktop application.
#include "Application.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>

#include "MainWindow.h"

#include <cstdio>

namespace {
class FirstPaintReporter : public QObject {
public:
    void Watch(tarvik::gui::TApplication& shell) {
        shell_ = &shell;
        QCoreApplication::instance()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint && shell_ && watched == shell_->MainWindow() && !done_) {
            done_ = true;
            QTimer::singleShot(0, [] {
                std::fputs("first paint\n", stdout);
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    tarvik::gui::TApplication* shell_ = nullptr;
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
    // The start-up benchmark: say when the main window has painted once, then end.
    FirstPaintReporter reporter;
    if (qEnvironmentVariableIsSet("TARVIK_REPORT_FIRST_PAINT")) reporter.Watch(shell);
    shell.Start();
    return app.exec();
}
