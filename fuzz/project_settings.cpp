// Any bytes as a project settings file: the reader must load or report, never crash, and a loaded project
// must save and load back to the same values.
#include "platform/Ini.h"
#include "project/ProjectSettings.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tarvik;
    platform::IniFile ini;
    ini.parse(QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    project::THollindeProject p;
    p.Name = "Fuzz";
    p.BaseFolder = "/fuzz";
    QString error;
    if (!p.OpenConfigFromIni(ini, "Fuzz.ini", &error)) {
        if (error.isEmpty()) std::abort();
        return 0;
    }
    platform::IniFile saved;
    // Whatever was read can be written back: a value the store refuses would be lost on save.
    if (!p.SaveConfigToIni(saved, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        std::abort();
    }
    platform::IniFile reread;
    const QByteArray image = saved.serialize();
    reread.parse(QByteArrayView(image));
    project::THollindeProject q;
    q.Name = p.Name;
    q.BaseFolder = p.BaseFolder;
    if (!q.OpenConfigFromIni(reread, "Fuzz.ini", &error)) std::abort();
    q.ComSettings.Modem.TapiConfigRec = p.ComSettings.Modem.TapiConfigRec;
    q.ComSettings.Gen2Modem.TapiConfigRec = p.ComSettings.Gen2Modem.TapiConfigRec;
    if (!(p.ComSettings == q.ComSettings) || !(p.Options == q.Options)) std::abort();
    return 0;
}
