// Command-file lines and shell macros come from other programs: any text must be read without a fault, and
// a scan line the program writes must read back to itself.
#include "automation/CommandLine.h"
#include "automation/ShellMacros.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QString& line : text.split('\n')) {
        (void)tarvik::automation::CommandWord(line);
        (void)tarvik::automation::BlankTokens(line);
        (void)tarvik::automation::QuotedArguments(line);
        (void)tarvik::automation::CommandInteger(line);
        QString error;
        if (const auto scan = tarvik::automation::ParseScanSite(line, &error)) {
            const QString again = scan->ToLine();
            const auto reread = tarvik::automation::ParseScanSite(again, &error);
            if (!scan->ModemName.contains('"') && !scan->ModemName.startsWith(' ') &&
                (!reread || reread->ToLine() != again))
                __builtin_trap();
        }
    }
    (void)tarvik::automation::OpenRequests(tarvik::automation::SplitMacros(text));
    return 0;
}
