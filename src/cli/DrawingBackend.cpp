#include "DrawingBackend.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace tarvik::cli {

namespace {

TDrawingBackend* gBackend = nullptr;

// The folders the module is looked for in: the executable's own (the build tree, a relocated copy), then
// the library folder of the installed layout relative to it.
QStringList ModuleFolders() {
    // No application exists yet: the module makes it.
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (exe.isEmpty())
        return {};
    const QString bin = QFileInfo(exe).absolutePath();
    QStringList folders{bin};
    const QString installed = QStringLiteral(TARVIK_CLI_DRAW_INSTALL_DIR);
    folders << QDir::cleanPath(QDir::isAbsolutePath(installed) ? installed : bin + "/" + installed);
    folders.removeDuplicates();
    return folders;
}

} // namespace

TDrawingBackend* LoadDrawingBackend(QString* error) {
    if (gBackend)
        return gBackend;
    const QString name = QString::fromLatin1(kDrawingModuleFile);
    QString why;
    QStringList looked;
    for (const QString& folder : ModuleFolders()) {
        const QString path = folder + "/" + name;
        looked << folder;
        if (!QFileInfo::exists(path))
            continue;
        // Never unloaded: the application and the renderers it made run its code until the program ends.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            why = path + " could not be loaded: " + QString::fromLocal8Bit(::dlerror());
            break;
        }
        const auto entry = reinterpret_cast<TarvikDrawingBackendEntry>(::dlsym(handle, kDrawingModuleEntry));
        if (!entry) {
            why = path + " is not the drawing module of tarvik-cli (it has no " + kDrawingModuleEntry + ")";
            break;
        }
        gBackend = entry(kDrawingInterfaceVersion, kDrawingLayout);
        if (!gBackend)
            why = path + " belongs to another build of tarvik-cli; install the module of this one";
        break;
    }
    if (gBackend)
        return gBackend;
    if (error) {
        *error = "drawing needs the module " + name + ", ";
        *error += why.isEmpty() ? "which is not installed (looked in " + looked.join(", ") + ")" : why;
    }
    return nullptr;
}

TDrawingBackend* LoadedDrawingBackend() {
    return gBackend;
}

} // namespace tarvik::cli
