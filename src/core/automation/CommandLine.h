#pragma once
// The lines of a command file: the command word, the two ways arguments are read, and the values of a
// scan line. Nothing here talks to a logger or touches a file.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace tarvik::automation {

// The text of the line up to its first blank (or the end).
QString CommandWord(const QString& line);

// "PROJECT" and "SCANSITE": blank-separated tokens after the command word; consecutive blanks give empty
// tokens.
QStringList BlankTokens(const QString& line);

// "DOWNLOAD", "GEN" and "SET": up to three arguments. The first starts after the first blank; one that
// starts with a double quote runs to the next double quote, any other to the next blank. Each further
// argument starts after the first blank at or after where the previous argument's text first occurs in the
// line; after an empty argument the rest are empty.
QStringList QuotedArguments(const QString& line, int count = 3);

// The 27 values of a "SCANSITE" line in command-line order.
struct TScanSiteArgs {
    QString ProjectName, ScannerName, SiteName, RetriesLeft, RequestTimeStamp, Address;
    QString SiteFileName, CsvFileName, PrnFileName, PrnNowFileName;
    QString ImageType, ImageWidth, ImageHeight, ImageFileName;
    QString EnabledChannels, ChannelsPadded, DaysOfDataToShow;
    QString ScannerClientScript, UpdateWebsiteScript;
    QString StartScanArg, CurrentReadingsArg, ScanCompleteArg, NoConnectionArg, ScanErrorArg;
    QString ModemName;
    int Top = 0, Left = 0;

    // The numbers the scan uses, checked when the line is read.
    int64_t EnabledChannelMask = 0;
    int64_t ChannelCount = 0;
    double DaysToShow = 0;

    // The values in command-line order, as a scan line writes them (the modem name quoted when it has a
    // blank).
    QString ToLine() const;
};

inline constexpr int64_t kMaxPaddedChannels = 256;

// Reads a scan line. Empty with *error saying which value is missing or not a number: the 24 values up to
// the scan-error argument must all be there; the project, scanner and site names, the address and the site
// file name must not be empty.
std::optional<TScanSiteArgs> ParseScanSite(const QString& line, QString* error);

// The checks of ParseScanSite on values given one by one; fills the numbers.
bool CheckScanSite(TScanSiteArgs& args, QString* error);

// A whole number from a command argument ("GEN 2", the speed of "SET"/"DOWNLOAD"); empty when it is not one.
std::optional<int> CommandInteger(const QString& text);

}  // namespace tarvik::automation
