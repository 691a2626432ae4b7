// "Load Config" takes any file: what it reads as a configuration must be one the page can save again and
// load back.
#include "workflows/Programming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const QString file =
        QDir::tempPath() + QString("/fuzz_dat_config_%1.dat").arg(QCoreApplication::applicationPid());
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    using namespace tarvik;
    workflows::TProgrammingChoices choices = workflows::LoadNewDatFile();
    QString error;
    if (!workflows::LoadConfigFile(file, choices, &error)) {
        // A refusal names the file.
        if (error != "File not found" && !error.contains(file)) __builtin_trap();
        return 0;
    }
    const QStringList dat = workflows::MakeDatFromChoices(choices);
    link::TLoggerHeader header{};
    if (!workflows::DatToHeader(dat, header, &error)) __builtin_trap();
    return 0;
}
