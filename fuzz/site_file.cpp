// Site files: any content either loads or fails with a reason naming the file; a loaded site saves and
// loads back to the same content.
#include "data/SiteDownload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.lsf"));
    const QString out = dir.filePath(QStringLiteral("out.lsf"));
    {
        QFile f(in);
        if (!f.open(QIODevice::WriteOnly))
            __builtin_trap();
        f.write(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    QFile::remove(out);
    tarvik::data::TSiteDownload site;
    QString error;
    if (!site.LoadFile(in, &error)) {
        if (error.isEmpty())
            __builtin_trap();
        return 0;
    }
    if (!site.SaveFile(out, &error))
        return 0; // a name holding a line break cannot be stored
    tarvik::data::TSiteDownload back;
    if (!back.LoadFile(out, &error))
        __builtin_trap();
    const auto& a = site.Files;
    const auto& b = back.Files;
    auto check = [](bool same, const char* what) {
        if (same)
            return;
        std::fprintf(stderr, "round trip changed %s\n", what);
        __builtin_trap();
    };
    check(a.Raw.Data == b.Raw.Data && a.Prn.Data == b.Prn.Data && a.Min.Data == b.Min.Data, "file data");
    check(a.RawFileAge == b.RawFileAge, "the raw file age");
    check(site.Logger.StatusLoggerHeader == back.Logger.StatusLoggerHeader &&
              site.Logger.ClockData == back.Logger.ClockData,
          "a header");
    // Text beyond ASCII is read as UTF-8 whenever the bytes allow it, so Latin-1 names such as "Ã©" can
    // legitimately come back as other characters; ASCII names must survive unchanged.
    bool ascii = true;
    for (QChar c : a.Raw.Name)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        check(a.Raw.Name.trimmed() == b.Raw.Name.trimmed(), "a file name");
    return 0;
}
