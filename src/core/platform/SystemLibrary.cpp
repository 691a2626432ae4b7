/*
 * Loads a shared library at run time and fills a caller's table of function pointers from it by
 * symbol name, so that the program links none of it. The table is either filled completely or left
 * with every slot null.
 */
#include "platform/SystemLibrary.h"

#include <dlfcn.h>

namespace tarvik::platform {

bool OpenSystemLibrary(const char* fileName, std::initializer_list<TLibrarySymbol> symbols, QString* error) {
    // Clears every slot before reporting. A table that was half filled when a later symbol went
    // missing therefore never looks usable.
    auto fail = [&](const QString& why) {
        for (const auto& s : symbols)
            *s.Slot = nullptr;
        if (error)
            *error = why;
        return false;
    };
    // Never closed: what it handed out (connections, handles) may live until the program ends.
    void* handle = ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(QString::fromLatin1(fileName) + " could not be loaded (" +
                    QString::fromLocal8Bit(::dlerror()) + ")");
    for (const auto& s : symbols) {
        *s.Slot = reinterpret_cast<QFunctionPointer>(::dlsym(handle, s.Name));
        // A single missing symbol fails the whole load, even after earlier slots were filled. The
        // library itself stays loaded.
        if (!*s.Slot)
            return fail(QString::fromLatin1(fileName) + " has no " + QString::fromLatin1(s.Name));
    }
    return true;
}

} // namespace tarvik::platform
