// tarvik: the desktop application.
#include "Application.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QFileInfo>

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
    shell.Start();
    return app.exec();
}
